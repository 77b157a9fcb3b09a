/*
 * Execute returns a null pointer at once, without reading the parameters or logging, so whoever
 * calls it has to accept a null reply as a normal outcome.
 */
#include "command/UpdateLoggerRequestCommand.h"

#include "upload/SendReplyCommand.h"

namespace orvf {

UpdateLoggerRequestCommand::UpdateLoggerRequestCommand(const std::string& id, const std::string& command_name,
                                                       Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

UpdateLoggerRequestCommand::~UpdateLoggerRequestCommand() = default;

std::shared_ptr<SendReplyCommand> UpdateLoggerRequestCommand::Execute() { return nullptr; }

}  // namespace orvf
