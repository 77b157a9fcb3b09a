/*
 * Holds the lifecycle lock throughout Execute, pauses two seconds, starts the reboot sequence and
 * then signals the watchdog script through killall. The status of killall decides the reply: 0
 * leaves the sequence in place, any other value undoes it.
 */
#include "command/RestartRequestCommand.h"

#include <chrono>

#include "command/CommandLifecycleLock.h"
#include "command/LoggerLifecycleControl.h"
#include "command/OutsideCommand.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "RstartRqCmd";
// Lets the reply of the command that came before reach its client.
constexpr std::chrono::milliseconds kPause{2000};
constexpr std::chrono::seconds kSignalTimeout{10};

}  // namespace

RestartRequestCommand::RestartRequestCommand(const std::string& id, const std::string& command_name,
                                             Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

RestartRequestCommand::~RestartRequestCommand() = default;

std::shared_ptr<SendReplyCommand> RestartRequestCommand::Execute() {
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    // Waiting under the lock keeps other holders of it out meanwhile. A false return ends the
    // command before logging was touched.
    if (!CommandLifecycleLock::Pause(kPause)) {
        return CreateErrorReply(kStatusCode500, "The logger is stopping.");
    }
    const auto control = LoggerLifecycleControl::Get();
    if (control) control->StartRebootSequence();

    // Runs even when control is null; the status alone then decides the reply.
    const int status = OutsideCommand::Run({"killall", "-SIGUSR1", "WdtCheck.py"}, kSignalTimeout);
    LoggerLog::Info(kTag, "Cmd rt [" + std::to_string(status) + "]");
    if (status == 0) return CreateSuccessReply();

    // Nobody will restart the box: the logger must not stay stopped.
    if (control) {
        // Cancelled before logging starts, so that logging does not start with a reboot still
        // pending.
        control->CancelRebootSequence();
        control->StartLogging();
    }
    return CreateErrorReply(kStatusCode500, "execute command error. [" + std::to_string(status) + "]");
}

}  // namespace orvf
