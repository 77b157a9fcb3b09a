/*
 * Writes a list entry with its index as attribute x, followed by the extra attributes collected
 * through SetAttribute.
 */
#include "upload/ListDataElement.h"

#include <memory>

#include <Poco/DOM/Element.h>

#include "upload/RecordDataElement.h"

namespace orvf {

ListDataElement::ListDataElement(int index) : index_(index) {}

ListDataElement::ListDataElement(const std::string& first, const std::string& second, int index) : index_(index) {
    // The arguments go in reversed: for ("a", "b") the record numbered 1 holds "b" and the one
    // numbered 2 holds "a".
    AddChild(std::make_shared<RecordDataElement>(second, 1));
    AddChild(std::make_shared<RecordDataElement>(first, 2));
}

ListDataElement::~ListDataElement() = default;

std::string ListDataElement::TagName() const { return "l"; }

void ListDataElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("x", std::to_string(index_));
    WriteAttributeMap(element, attributes_);
}

void ListDataElement::SetAttribute(const std::string& name, const std::string& value) { attributes_[name] = value; }

}  // namespace orvf
