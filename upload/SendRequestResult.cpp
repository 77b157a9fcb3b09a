/*
 * Turns the reply text of a server exchange into a success flag and XmlNode trees. Parse stores
 * the text, builds a DOM from it and keeps the commandResponse element as a tree, whose children
 * decide the flag. The DOM is dropped afterwards, so GetResponseDataByPath parses the stored text
 * again on each call and gives the caller a tree of its own. Parser exceptions end here as a
 * logged warning.
 */
#include "upload/SendRequestResult.h"

#include <exception>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>
#include <Poco/SAX/EntityResolver.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/XMLReader.h>

#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "SndRqRt";

// A reply from the network never makes the parser open anything else.
class RefusingEntityResolver : public Poco::XML::EntityResolver {
public:
    Poco::XML::InputSource* resolveEntity(const Poco::XML::XMLString*, const Poco::XML::XMLString& systemId) override {
        throw Poco::XML::SAXException("External entity not loaded", systemId);
    }
    // resolveEntity always throws and hands out no source, so there is nothing to release.
    void releaseInputSource(Poco::XML::InputSource*) override {}
};

// Parses the reply; throws what the parser throws.
Poco::AutoPtr<Poco::XML::Document> ParseReply(const std::string& reply) {
    // Declared before the parser, which keeps only a pointer to it, so that it is destroyed after
    // the parser.
    RefusingEntityResolver resolver;
    Poco::XML::DOMParser parser;
    parser.setEncoding("UTF-8");
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    parser.setEntityResolver(&resolver);
    return parser.parseMemory(reply.data(), reply.size());
}

// The element at `path` as a new tree; null when there is none.
std::unique_ptr<XmlNode> TreeAt(Poco::XML::Document* document, const std::string& path) {
    Poco::XML::Node* node = document->getNodeByPath(path);
    // A path can also lead to a node that is not an element, such as an attribute, for which the
    // cast below would be invalid.
    if (node == nullptr || node->nodeType() != Poco::XML::Node::ELEMENT_NODE) return nullptr;
    return std::unique_ptr<XmlNode>(new XmlNode(nullptr, static_cast<Poco::XML::Element*>(node)));
}

// The reply is the server's text: capped and kept on one line, so that a
// huge or hostile reply neither floods the log nor forges lines in it.
void LogParseError(const std::string& reason, const std::string& reply) {
    LoggerLog::Warning(kTag, "Srv response xml parse err. [" + LogSafeText::Escape(reason) + "] Res:[" +
                                 LogSafeText::Escape(reply, LogSafeText::kReplyLimit) + "]");
}

}  // namespace

SendRequestResult::SendRequestResult(int code) : code_(code), success_(false) {}

SendRequestResult::~SendRequestResult() = default;

void SendRequestResult::Parse(const std::string& reply) {
    reply_ = reply;
    success_ = false;
    // Clears the earlier outcome first, so a reply that fails to parse cannot leave an old tree
    // behind.
    response_.reset();
    try {
        Poco::AutoPtr<Poco::XML::Document> document = ParseReply(reply_);
        response_ = TreeAt(document.get(), "/commandResponse");
        // Well-formed XML with another root ends here: unsuccessful, but without a warning.
        if (!response_) return;
        for (const auto& child : *response_->children_) {
            if (child->name_ == "status") {
                success_ = child->value_ == "SUCCESS";
                // Only the first status counts: FAILED followed by SUCCESS stays unsuccessful.
                break;
            }
        }
    } catch (const Poco::Exception& e) {
        LogParseError(e.displayText(), reply_);
        success_ = false;
    } catch (const std::exception& e) {
        LogParseError(e.what(), reply_);
        success_ = false;
    }
}

bool SendRequestResult::IsSuccess() const { return success_; }

int SendRequestResult::GetCode() const { return code_; }

const std::string& SendRequestResult::GetReply() const { return reply_; }

// The tree stays owned by this object, and a further Parse deletes it.
const XmlNode* SendRequestResult::GetResponse() const { return response_.get(); }

std::unique_ptr<XmlNode> SendRequestResult::GetResponseData() const { return GetResponseDataByPath(""); }

std::unique_ptr<XmlNode> SendRequestResult::GetResponseDataByPath(const std::string& path) const {
    try {
        Poco::AutoPtr<Poco::XML::Document> document = ParseReply(reply_);
        // The path is appended as it is, so it must bring its own slash: "/logger" gives
        // commandResponse/responseData/logger, and "" gives responseData itself.
        return TreeAt(document.get(), "commandResponse/responseData" + path);
    } catch (const Poco::Exception& e) {
        // Logs the reason only, without the reply text that LogParseError adds.
        LoggerLog::Warning(kTag, "Srv response xml parse err. [" + LogSafeText::Escape(e.displayText()) + "]");
    } catch (const std::exception& e) {
        LoggerLog::Warning(kTag, "Srv response xml parse err. [" + LogSafeText::Escape(e.what()) + "]");
    }
    return nullptr;
}

}  // namespace orvf
