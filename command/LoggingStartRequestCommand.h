/*
 * Declares the command that starts logging; the base class takes the request's id, name and data,
 * and Execute does the work and returns the reply.
 */
#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "LoggingStartForLogger": starts logging of the whole daemon.
class LoggingStartRequestCommand : public ReceiveRequestCommand {
public:
    LoggingStartRequestCommand(const std::string& id, const std::string& command_name,
                               Poco::XML::Element* request_data);
    ~LoggingStartRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
