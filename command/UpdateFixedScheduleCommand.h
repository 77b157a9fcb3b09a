#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "UpdateFixedScheduleForLogger": has the output-control daemon load a
// fixed-schedule file (1; 2 "1" overwrites); on success the plant id it
// names becomes the stand-alone output-control plant id of the settings and
// output control starts when it does not run yet.
class UpdateFixedScheduleCommand : public ReceiveRequestCommand {
public:
    UpdateFixedScheduleCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~UpdateFixedScheduleCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
