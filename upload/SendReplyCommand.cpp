/*
 * Owns a message document and turns it into text anew on each ToString call, keeping no copy.
 */
#include "upload/SendReplyCommand.h"

#include "upload/PVXMLDocument.h"

namespace orvf {

SendReplyCommand::SendReplyCommand(std::unique_ptr<PVXMLDocument> document) : document_(std::move(document)) {}

SendReplyCommand::~SendReplyCommand() = default;

std::string SendReplyCommand::ToString() const { return document_ ? document_->ToString() : std::string(); }

}  // namespace orvf
