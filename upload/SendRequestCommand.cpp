/*
 * Hands the document on to SendReplyCommand, which owns it and produces its text.
 */
#include "upload/SendRequestCommand.h"

#include "upload/PVXMLDocument.h"

namespace orvf {

SendRequestCommand::SendRequestCommand(std::unique_ptr<PVXMLDocument> document)
    : SendReplyCommand(std::move(document)) {}

SendRequestCommand::~SendRequestCommand() = default;

}  // namespace orvf
