#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "GetEditStateForLogger": "1" while a settings edit is open, else "0".
class GetEditStateRequestCommand : public ReceiveRequestCommand {
public:
    GetEditStateRequestCommand(const std::string& id, const std::string& command_name,
                               Poco::XML::Element* request_data);
    ~GetEditStateRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
