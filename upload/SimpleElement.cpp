/*
 * Keeps copies of a tag name, a text and a map of attributes, and gives them out through the
 * PVXMLElement overrides.
 */
#include "upload/SimpleElement.h"

#include <Poco/DOM/Element.h>

namespace orvf {

SimpleElement::SimpleElement(const std::string& tag_name, const std::string& text) : tag_name_(tag_name), text_(text) {}

SimpleElement::~SimpleElement() = default;

std::string SimpleElement::TagName() const { return tag_name_; }

void SimpleElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    // Only attributes set before this call reach the element.
    WriteAttributeMap(element, attributes_);
}

std::string SimpleElement::Text() const { return text_; }

void SimpleElement::SetAttribute(const std::string& name, const std::string& value) { attributes_[name] = value; }

}  // namespace orvf
