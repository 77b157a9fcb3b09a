#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "WriteToEchonetDevice": writes one property of a logged ECHONET Lite
// device, named by class code, maker code, serial number and EPC. SUCCESS
// when the device took the value; a bare FAILURE otherwise, for a missing
// parameter as well.
class WriteToEchonetDeviceCommand : public ReceiveRequestCommand {
public:
    WriteToEchonetDeviceCommand(const std::string& id, const std::string& command_name,
                                Poco::XML::Element* request_data);
    ~WriteToEchonetDeviceCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
