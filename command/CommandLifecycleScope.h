#pragma once

#include <memory>
#include <string>

#include "command/CommandLifecycleLock.h"

namespace orvf {

class LoggerLifecycleControl;
class ReceiveRequestCommand;
class SendReplyCommand;

// The opening of a command that changes the logger's life cycle: the command
// lock, held for the scope, and the registered logger core. A command that
// needs both ends with Refusal() without either.
class CommandLifecycleScope {
public:
    // Waits for the lock as CommandLifecycleLock does; `tag` names the
    // command in its warning.
    explicit CommandLifecycleScope(const std::string& tag);
    ~CommandLifecycleScope();
    CommandLifecycleScope(const CommandLifecycleScope&) = delete;
    CommandLifecycleScope& operator=(const CommandLifecycleScope&) = delete;

    // The reply that ends the command: "Another command is running." when
    // the lock was not had, "No logger to control." (with a warning) when
    // no logger core is registered, both code "500"; null when the command
    // goes on.
    std::shared_ptr<SendReplyCommand> Refusal(const ReceiveRequestCommand& command) const;
    // The logger core; only when Refusal() is null.
    LoggerLifecycleControl& Control() const { return *control_; }

    // For the commands that answer without a logger core as well: the reply
    // when the lock was not had ("Another command is running.", "500"), null
    // otherwise; and the logger core, or null with the warning.
    std::shared_ptr<SendReplyCommand> Busy(const ReceiveRequestCommand& command) const;
    LoggerLifecycleControl* ControlOrWarn() const;

private:
    const CommandLifecycleLock lock_;
    const std::shared_ptr<LoggerLifecycleControl> control_;
    const std::string tag_;
};

}  // namespace orvf
