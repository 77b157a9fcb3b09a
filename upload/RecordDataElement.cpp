/*
 * Writes one `p` element with the record's text as its content and its number as the attribute
 * `x`.
 */
#include "upload/RecordDataElement.h"

#include <Poco/DOM/Element.h>

namespace orvf {

RecordDataElement::RecordDataElement(const std::string& text, int index) : text_(text), index_(index) {}

RecordDataElement::~RecordDataElement() = default;

std::string RecordDataElement::TagName() const { return "p"; }

void RecordDataElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    // The index is written as given, in decimal and without a range check, so numbering is up to
    // the caller.
    element->setAttribute("x", std::to_string(index_));
    WriteAttributeMap(element, attributes_);
}

std::string RecordDataElement::Text() const { return text_; }

void RecordDataElement::SetAttribute(const std::string& name, const std::string& value) { attributes_[name] = value; }

}  // namespace orvf
