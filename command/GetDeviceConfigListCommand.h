#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "GetDeviceConfigListForLogger": answers the device definition files with
// whether the settings in force use each.
class GetDeviceConfigListCommand : public ReceiveRequestCommand {
public:
    GetDeviceConfigListCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~GetDeviceConfigListCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
