#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "UpdateOutputControlScheduleForLogger": asks the output-control daemon
// to update its schedules and reports its answer.
class UpdateOutputControlScheduleCommand : public ReceiveRequestCommand {
public:
    UpdateOutputControlScheduleCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~UpdateOutputControlScheduleCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
