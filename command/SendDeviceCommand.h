#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "SendDeviceCommand": a raw frame (hexadecimal text, "1" the device key
// "CCAA" of channel and address, "2" the data, "3" the check "CRC", "FCC" or
// "FCS") to a device of running logging. Answers the frame sent and the
// device's whole result slot, both as hexadecimal text. A key, a text or a
// frame that cannot be sent as asked is refused ("400") before anything is
// sent.
class SendDeviceCommand : public ReceiveRequestCommand {
public:
    SendDeviceCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~SendDeviceCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
