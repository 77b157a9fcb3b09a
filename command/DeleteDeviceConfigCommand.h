#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "DeleteDeviceConfigForLogger": deletes a device definition file that no
// configured device uses.
class DeleteDeviceConfigCommand : public ReceiveRequestCommand {
public:
    DeleteDeviceConfigCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~DeleteDeviceConfigCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
