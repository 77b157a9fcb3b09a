/*
 * Ends the daemon on request through the lifecycle control, holding the command scope meanwhile so
 * it doesn't cut into another command that holds it.
 */
#include "command/StopOrvalenLoggerCommand.h"

#include "command/CommandLifecycleScope.h"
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
    const CommandLifecycleScope scope(kTag);
    // If the scope is busy, its reply is returned and the daemon keeps running.
    if (auto busy = scope.Busy(*this)) return busy;
    // Without a logger core there is nothing to end; the scope warns and the reply is still a
    // success.
    if (LoggerLifecycleControl* control = scope.ControlOrWarn()) control->KillLoggerProcess();
    return CreateSuccessReply();
}

}  // namespace orvf
