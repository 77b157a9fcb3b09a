#include "command/LoggingStartRequestCommand.h"

#include "command/CommandLifecycleLock.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "LogStaRqCmd";

}  // namespace

LoggingStartRequestCommand::LoggingStartRequestCommand(const std::string& id, const std::string& command_name,
                                                       Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

LoggingStartRequestCommand::~LoggingStartRequestCommand() = default;

std::shared_ptr<SendReplyCommand> LoggingStartRequestCommand::Execute() {
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    const auto control = LoggerLifecycleControl::Get();
    if (control) {
        control->StartLogging();
    } else {
        LoggerLog::Warning(kTag, "No logger to control.");
    }
    return CreateSuccessReply();
}

}  // namespace orvf
