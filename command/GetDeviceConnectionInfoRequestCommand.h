#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "GetDeviceConnectionInfoForLogger": which definition of the maker answers
// at the address given. The reply is SUCCESS either way; its first record
// says whether a model was found ("SUCCESS" with maker, model, version,
// serial, type and subtype) or not ("FAILURE" and the code).
class GetDeviceConnectionInfoRequestCommand : public ReceiveRequestCommand {
public:
    GetDeviceConnectionInfoRequestCommand(const std::string& id, const std::string& command_name,
                                          Poco::XML::Element* request_data);
    ~GetDeviceConnectionInfoRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
