/*
 * Joins the lock and the logger core into one guard that a command questions before it acts.
 * Refusal asks Busy first and ControlOrWarn second, so a command that did not get the lock hears
 * about that and logs no warning about the core.
 */
#include "command/CommandLifecycleScope.h"

#include "command/LoggerLifecycleControl.h"
#include "command/ReceiveRequestCommand.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"

namespace orvf {

// lock_ is declared before control_, so it is settled when read here; swapping the two members
// would read it before its construction. On destruction the core reference goes first and the lock
// is released last.
CommandLifecycleScope::CommandLifecycleScope(const std::string& tag)
    : control_(lock_.IsHeld() ? LoggerLifecycleControl::Get() : nullptr), tag_(tag) {}

CommandLifecycleScope::~CommandLifecycleScope() = default;

std::shared_ptr<SendReplyCommand> CommandLifecycleScope::Refusal(const ReceiveRequestCommand& command) const {
    if (auto busy = Busy(command)) return busy;
    if (ControlOrWarn() != nullptr) return nullptr;
    return command.CreateErrorReply(kStatusCode500, "No logger to control.");
}

std::shared_ptr<SendReplyCommand> CommandLifecycleScope::Busy(const ReceiveRequestCommand& command) const {
    return lock_.IsHeld() ? nullptr : command.CreateErrorReply(kStatusCode500, "Another command is running.");
}

LoggerLifecycleControl* CommandLifecycleScope::ControlOrWarn() const {
    if (!control_) LoggerLog::Warning(tag_, "No logger to control.");
    return control_.get();
}

}  // namespace orvf
