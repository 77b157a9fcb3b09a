#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "DeviceChangeForLogger": forwards a device relocation to the cloud server
// ("RelocateDevice") and relays its answer.
class DeviceChangeRequestCommand : public ReceiveRequestCommand {
public:
    DeviceChangeRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~DeviceChangeRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
