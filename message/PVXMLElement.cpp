/*
 * Builds a DOM subtree by recursion. ToElement takes the tag, attributes and text from the virtual
 * methods, which yield nothing here until a subclass overrides them, then appends the children in
 * the order they were added.
 */
#include "message/PVXMLElement.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Text.h>

namespace orvf {

PVXMLElement::PVXMLElement() = default;

PVXMLElement::~PVXMLElement() = default;

std::string PVXMLElement::TagName() const { return std::string(); }

void PVXMLElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> /*element*/) const {}

std::string PVXMLElement::Text() const { return std::string(); }

Poco::AutoPtr<Poco::XML::Element> PVXMLElement::ToElement(Poco::XML::Document* document) const {
    Poco::AutoPtr<Poco::XML::Element> element = document->createElement(TagName());
    SetAttributes(element);
    const std::string text = Text();
    if (!text.empty()) {
        Poco::AutoPtr<Poco::XML::Text> node = document->createTextNode(text);
        element->appendChild(node);
    }
    // Children follow the text node. The recursion ends only at elements without children, so an
    // element must never become its own descendant.
    for (const auto& child : children_) {
        Poco::AutoPtr<Poco::XML::Element> child_element = child->ToElement(document);
        element->appendChild(child_element);
    }
    return element;
}

void PVXMLElement::AddChild(const std::shared_ptr<PVXMLElement>& child) {
    if (child) children_.push_back(child);
}

void PVXMLElement::WriteAttributeMap(Poco::AutoPtr<Poco::XML::Element> element, const AttributeMap& attributes) {
    // The map is unordered, so the attribute order is not fixed; a name already set on the element
    // gets the map's value.
    for (const auto& attribute : attributes) {
        element->setAttribute(attribute.first, attribute.second);
    }
}

}  // namespace orvf
