#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "LoggingStopForLogger": stops logging of the whole daemon.
class LoggingStopRequestCommand : public ReceiveRequestCommand {
public:
    LoggingStopRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~LoggingStopRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
