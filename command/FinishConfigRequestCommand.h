#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "FinishConfig": replaces the plant settings in one step (logger
// attributes refreshed) and starts logging again on them.
class FinishConfigRequestCommand : public ReceiveRequestCommand {
public:
    FinishConfigRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~FinishConfigRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
