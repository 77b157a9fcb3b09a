#include "command/StopOrvalenLoggerCommand.h"

#include "command/CommandLifecycleLock.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "StOrvfdLog";

}  // namespace

StopOrvalenLoggerCommand::StopOrvalenLoggerCommand(const std::string& id, const std::string& command_name,
                                                   Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

StopOrvalenLoggerCommand::~StopOrvalenLoggerCommand() = default;

std::shared_ptr<SendReplyCommand> StopOrvalenLoggerCommand::Execute() {
    LoggerLog::Debug(kTag, "exec");
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    const auto control = LoggerLifecycleControl::Get();
    if (control) {
        control->KillLoggerProcess();
    } else {
        LoggerLog::Warning(kTag, "No logger to control.");
    }
    return CreateSuccessReply();
}

}  // namespace orvf
