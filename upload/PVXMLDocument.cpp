#include "upload/PVXMLDocument.h"

#include <sstream>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/XML/XMLWriter.h>

#include "foundation/XmlNode.h"
#include "message/PVXMLElement.h"

namespace orvf {

PVXMLDocument::PVXMLDocument(std::unique_ptr<PVXMLElement> root) : root_(std::move(root)) {
    if (!root_) throw Poco::InvalidArgumentException("document without a root element");
}

PVXMLDocument::~PVXMLDocument() = default;

std::string PVXMLDocument::ToString() const {
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Element> root = root_->ToElement(document);
    document->appendChild(root);
    // Texts in messages come from devices, settings and the server; one that
    // XML cannot carry must not make the whole message unreadable.
    XmlNode::CleanDom(document);

    Poco::XML::DOMWriter writer;
    writer.setNewLine("\n");
    writer.setOptions(Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT);
    std::ostringstream out;
    writer.writeNode(out, document);
    return out.str();
}

}  // namespace orvf
