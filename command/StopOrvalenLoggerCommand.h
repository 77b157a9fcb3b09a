#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "StopOrvalenLogger": the daemon ends through its own SIGTERM handling.
class StopOrvalenLoggerCommand : public ReceiveRequestCommand {
public:
    StopOrvalenLoggerCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~StopOrvalenLoggerCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
