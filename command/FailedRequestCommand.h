#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

class CommandDetailElement;

// The answer to a request that could not be run: a FAILURE with its detail.
class FailedRequestCommand : public ReceiveRequestCommand {
public:
    FailedRequestCommand(const std::string& id, const std::shared_ptr<CommandDetailElement>& detail);
    ~FailedRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;

private:
    std::shared_ptr<CommandDetailElement> detail_;
};

}  // namespace orvf
