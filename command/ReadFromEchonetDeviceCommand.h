#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "ReadFromEchonetDevice": one property of a logged ECHONET Lite device,
// named by class code, maker code, serial number and EPC. The record x="1"
// holds the value ("0x" and its hex digits); it is empty, with FAILURE,
// when nothing was read.
class ReadFromEchonetDeviceCommand : public ReceiveRequestCommand {
public:
    ReadFromEchonetDeviceCommand(const std::string& id, const std::string& command_name,
                                 Poco::XML::Element* request_data);
    ~ReadFromEchonetDeviceCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
