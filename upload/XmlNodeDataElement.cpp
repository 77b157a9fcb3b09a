/*
 * Lets an already built XmlNode tree serve as a message element by answering each PVXMLElement
 * call from that tree, which this object owns.
 */
#include "upload/XmlNodeDataElement.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>

#include "foundation/XmlNode.h"

namespace orvf {

XmlNodeDataElement::XmlNodeDataElement(std::unique_ptr<XmlNode> tree) : tree_(std::move(tree)) {}

XmlNodeDataElement::~XmlNodeDataElement() = default;

std::string XmlNodeDataElement::TagName() const { return tree_ ? tree_->name_ : std::string(); }

void XmlNodeDataElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    if (!tree_) return;
    WriteAttributeMap(element, *tree_->attributes_);
}

std::string XmlNodeDataElement::Text() const { return tree_ ? tree_->value_ : std::string(); }

Poco::AutoPtr<Poco::XML::Element> XmlNodeDataElement::ToElement(Poco::XML::Document* document) const {
    // Without a tree there is no node to build from, whereas the getters can answer an empty
    // string and SetAttributes can do nothing.
    if (!tree_) throw Poco::IllegalStateException("data element holds no tree");
    return tree_->ToDomElement(document);
}

}  // namespace orvf
