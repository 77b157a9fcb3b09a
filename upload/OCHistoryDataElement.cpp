/*
 * Writes one `p` element with the rate as its text and the date as an attribute.
 */
#include "upload/OCHistoryDataElement.h"

#include <Poco/DOM/Element.h>

namespace orvf {

OCHistoryDataElement::OCHistoryDataElement(const std::string& rate, const std::string& date)
    : rate_(rate), date_(date) {}

OCHistoryDataElement::~OCHistoryDataElement() = default;

std::string OCHistoryDataElement::TagName() const { return "p"; }

void OCHistoryDataElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    // The date goes out on every row, ahead of the optional attributes collected by SetAttribute.
    element->setAttribute("date", date_);
    WriteAttributeMap(element, attributes_);
}

std::string OCHistoryDataElement::Text() const { return rate_; }

void OCHistoryDataElement::SetAttribute(const std::string& name, const std::string& value) {
    attributes_[name] = value;
}

}  // namespace orvf
