#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "RestoreConfigForLogger": fetches the settings a cloud server keeps for a
// plant and logger ("ReplaceConfig") and makes them the settings in force;
// the control histories start empty and logging starts again.
class RestoreConfigRequestCommand : public ReceiveRequestCommand {
public:
    RestoreConfigRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~RestoreConfigRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
