/*
 * Turns the start request into a StartLogging call on the registered control, inside a
 * CommandLifecycleScope that lasts until the reply is built.
 */
#include "command/LoggingStartRequestCommand.h"

#include "command/CommandLifecycleScope.h"
#include "command/LoggerLifecycleControl.h"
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
    const CommandLifecycleScope scope(kTag);
    // A busy reply ends the command before logging is touched. Without a registered control
    // nothing starts, yet the reply is still the success one.
    if (auto busy = scope.Busy(*this)) return busy;
    if (LoggerLifecycleControl* control = scope.ControlOrWarn()) control->StartLogging();
    return CreateSuccessReply();
}

}  // namespace orvf
