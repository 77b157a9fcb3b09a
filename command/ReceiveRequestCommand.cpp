/*
 * Holds what the commands share: replies that carry the request's id, and the reading of numbered
 * parameters out of the request data. The builders differ in the success flag and in which of
 * detail and data they fill. GetParameters walks the request's nodes anew on each call, so it must
 * run while the parsed document is alive.
 */
#include "command/ReceiveRequestCommand.h"

#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/Text.h>

#include "foundation/TextCleaner.h"
#include "upload/CommandDetailElement.h"
#include "upload/PVXMLDocument.h"
#include "upload/PVXMLDocumentFactory.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

ReceiveRequestCommand::ReceiveRequestCommand(const std::string& id, const std::string& command_name,
                                             Poco::XML::Element* request_data)
    : id_(id), command_name_(command_name), request_data_(request_data) {}

ReceiveRequestCommand::~ReceiveRequestCommand() = default;

// A null reply makes the executor answer with empty text.
std::shared_ptr<SendReplyCommand> ReceiveRequestCommand::Execute() { return nullptr; }

std::shared_ptr<SendReplyCommand> ReceiveRequestCommand::CreateErrorReply(const std::string& code,
                                                                          const std::string& message) const {
    auto detail = std::make_shared<CommandDetailElement>(code, message);
    return std::make_shared<SendReplyCommand>(
        PVXMLDocumentFactory::CreateCommandResponseDocument(false, id_, detail, nullptr));
}

std::shared_ptr<SendReplyCommand> ReceiveRequestCommand::CreateBareFailureReply() const {
    return std::make_shared<SendReplyCommand>(
        PVXMLDocumentFactory::CreateCommandResponseDocument(false, id_, nullptr, nullptr));
}

std::shared_ptr<SendReplyCommand> ReceiveRequestCommand::CreateSuccessReply(
    const std::shared_ptr<PVXMLElement>& data) const {
    return std::make_shared<SendReplyCommand>(
        PVXMLDocumentFactory::CreateCommandResponseDocument(true, id_, nullptr, data));
}

std::shared_ptr<SendReplyCommand> ReceiveRequestCommand::CreateSingleRecordReply(const std::string& text) const {
    auto data = std::make_shared<ResponseDataElement>();
    data->AddChild(std::make_shared<RecordDataElement>(text, 1));
    return CreateSuccessReply(data);
}

ReceiveRequestCommand::Parameters ReceiveRequestCommand::GetParameters() const {
    Parameters parameters;
    if (request_data_ == nullptr) return parameters;
    for (Poco::XML::Node* child = request_data_->firstChild(); child != nullptr; child = child->nextSibling()) {
        // Text and comments between the elements are nodes of their own and are passed over; the
        // cast below relies on this test.
        if (child->nodeType() != Poco::XML::Node::ELEMENT_NODE) continue;
        auto* element = static_cast<Poco::XML::Element*>(child);
        // An element without a number can't be looked up and is ignored; one with a number but no
        // text is kept as an empty parameter.
        if (!element->hasAttribute("x")) continue;
        std::string value;
        for (Poco::XML::Node* inner = element->firstChild(); inner != nullptr; inner = inner->nextSibling()) {
            // CDATA sections are text nodes too.
            if (inner->nodeType() == Poco::XML::Node::TEXT_NODE ||
                inner->nodeType() == Poco::XML::Node::CDATA_SECTION_NODE) {
                // Assigned, not appended: text "a", a nested element and text "c" leave "c".
                value = inner->nodeValue();
            }
        }
        // Numbers are text keys, so "1" and "01" are two parameters.
        parameters[element->getAttribute("x")] = TextCleaner::Clean(value);
    }
    return parameters;
}

// An absent parameter and an empty one look alike here; a caller that must tell them apart has to
// search the map itself.
std::string ReceiveRequestCommand::Parameter(const Parameters& parameters, const std::string& number) {
    const auto it = parameters.find(number);
    return it == parameters.end() ? std::string() : it->second;
}

}  // namespace orvf
