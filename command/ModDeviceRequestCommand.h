#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// Writes an RS-485 or LAN device definition file a request carries and
// restarts logging; no command name builds it.
class ModDeviceRequestCommand : public ReceiveRequestCommand {
public:
    ModDeviceRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~ModDeviceRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
