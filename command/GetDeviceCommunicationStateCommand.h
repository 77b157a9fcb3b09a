#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "GetDeviceCommunicationState": one record per configured address, in
// the order of the settings, holding its communication state: 0 while its
// communication error is reported or no running controller has it, 1 once
// it answered, 255 before its first answer.
class GetDeviceCommunicationStateCommand : public ReceiveRequestCommand {
public:
    GetDeviceCommunicationStateCommand(const std::string& id, const std::string& command_name,
                                       Poco::XML::Element* request_data);
    ~GetDeviceCommunicationStateCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
