#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "DeviceComConfirmForLogger": one connection check of every configured
// device beside logging; one record "CC_AA" per device that answered.
class DeviceComConfirmRequestCommand : public ReceiveRequestCommand {
public:
    DeviceComConfirmRequestCommand(const std::string& id, const std::string& command_name,
                                   Poco::XML::Element* request_data);
    ~DeviceComConfirmRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
