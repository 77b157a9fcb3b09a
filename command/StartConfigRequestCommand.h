#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "StartConfig": whether the daemon is free for a configuration, answered
// with the time stamp of the settings in force.
class StartConfigRequestCommand : public ReceiveRequestCommand {
public:
    StartConfigRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~StartConfigRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
