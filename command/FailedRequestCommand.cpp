/*
 * Carries a prepared error detail through the usual command interface, so a request that cannot be
 * run is still answered by Execute, with a failure document that holds the request's id and that
 * detail.
 */
#include "command/FailedRequestCommand.h"

#include "upload/CommandDetailElement.h"
#include "upload/PVXMLDocument.h"
#include "upload/PVXMLDocumentFactory.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

FailedRequestCommand::FailedRequestCommand(const std::string& id, const std::shared_ptr<CommandDetailElement>& detail)
    : ReceiveRequestCommand(id, "", nullptr), detail_(detail) {}

FailedRequestCommand::~FailedRequestCommand() = default;

std::shared_ptr<SendReplyCommand> FailedRequestCommand::Execute() {
    return std::make_shared<SendReplyCommand>(
        PVXMLDocumentFactory::CreateCommandResponseDocument(false, id_, detail_, nullptr));
}

}  // namespace orvf
