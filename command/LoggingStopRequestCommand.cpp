/*
 * Turns the stop request into a StopLogging call on the registered control, inside a
 * CommandLifecycleScope that lasts until the reply is built.
 */
#include "command/LoggingStopRequestCommand.h"

#include "command/CommandLifecycleScope.h"
#include "command/LoggerLifecycleControl.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "LogStpRqCmd";

}  // namespace

LoggingStopRequestCommand::LoggingStopRequestCommand(const std::string& id, const std::string& command_name,
                                                     Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

LoggingStopRequestCommand::~LoggingStopRequestCommand() = default;

std::shared_ptr<SendReplyCommand> LoggingStopRequestCommand::Execute() {
    const CommandLifecycleScope scope(kTag);
    // A busy reply ends the command before logging is touched. Without a registered control
    // nothing stops, yet the reply is still the success one.
    if (auto busy = scope.Busy(*this)) return busy;
    if (LoggerLifecycleControl* control = scope.ControlOrWarn()) control->StopLogging();
    return CreateSuccessReply();
}

}  // namespace orvf
