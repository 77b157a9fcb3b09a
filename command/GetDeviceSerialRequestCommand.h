#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "GetDeviceSerialForLogger": the serial number of the device the parameters
// name, read by its definition: records "SUCCESS" and the serial, or
// "FAILURE" and the code.
class GetDeviceSerialRequestCommand : public ReceiveRequestCommand {
public:
    GetDeviceSerialRequestCommand(const std::string& id, const std::string& command_name,
                                  Poco::XML::Element* request_data);
    ~GetDeviceSerialRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
