#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "Restart": stops logging, sets the reboot flag and signals the box's
// watchdog script, which restarts the box. When the signal cannot be sent the
// box will not restart: the flag is cleared, logging starts again and the
// reply is a failure with the status.
class RestartRequestCommand : public ReceiveRequestCommand {
public:
    RestartRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~RestartRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
