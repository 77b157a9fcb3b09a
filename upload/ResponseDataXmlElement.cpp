/*
 * Wraps an owned XmlNode tree in a responseData element, converting it to DOM nodes each time the
 * element is written.
 */
#include "upload/ResponseDataXmlElement.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>

#include "foundation/XmlNode.h"

namespace orvf {

ResponseDataXmlElement::ResponseDataXmlElement(std::unique_ptr<XmlNode> tree) : tree_(std::move(tree)) {}

// Defined here, where XmlNode is a complete type, since unique_ptr needs that to delete the tree.
ResponseDataXmlElement::~ResponseDataXmlElement() = default;

std::string ResponseDataXmlElement::TagName() const { return "responseData"; }

Poco::AutoPtr<Poco::XML::Element> ResponseDataXmlElement::ToElement(Poco::XML::Document* document) const {
    if (!tree_) throw Poco::IllegalStateException(TagName() + " holds no tree");
    Poco::AutoPtr<Poco::XML::Element> element = document->createElement(TagName());
    Poco::AutoPtr<Poco::XML::Element> tree_element = tree_->ToDomElement(document);
    // appendChild takes its own reference, so tree_element can drop its one on return.
    element->appendChild(tree_element);
    return element;
}

}  // namespace orvf
