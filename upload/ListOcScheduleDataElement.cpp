/*
 * Builds an `li` element whose attributes are collected in a map through SetAttribute and reach
 * the DOM only when SetAttributes writes that map, so they must be set before the message is
 * written.
 */
#include "upload/ListOcScheduleDataElement.h"

#include <Poco/DOM/Element.h>

namespace orvf {

ListOcScheduleDataElement::ListOcScheduleDataElement() {}

ListOcScheduleDataElement::~ListOcScheduleDataElement() = default;

std::string ListOcScheduleDataElement::TagName() const { return "li"; }

void ListOcScheduleDataElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    WriteAttributeMap(element, attributes_);
}

void ListOcScheduleDataElement::SetAttribute(const std::string& name, const std::string& value) {
    attributes_[name] = value;
}

}  // namespace orvf
