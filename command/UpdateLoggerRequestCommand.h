#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "UpdateLogger": does nothing and answers with no document.
class UpdateLoggerRequestCommand : public ReceiveRequestCommand {
public:
    UpdateLoggerRequestCommand(const std::string& id, const std::string& command_name,
                               Poco::XML::Element* request_data);
    ~UpdateLoggerRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
