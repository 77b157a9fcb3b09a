#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "ReceiveConfig": replaces the plant settings with the file as received
// and starts logging again on them.
class ReceiveConfigRequestCommand : public ReceiveRequestCommand {
public:
    ReceiveConfigRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~ReceiveConfigRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
