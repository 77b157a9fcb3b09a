/*
 * Writes one p element with the rate as its text and the date, followed by the extra attributes,
 * as its XML attributes.
 */
#include "upload/ScheduleDataElement.h"

#include <Poco/DOM/Element.h>

namespace orvf {

ScheduleDataElement::ScheduleDataElement(const std::string& rate, const std::string& date) : rate_(rate), date_(date) {}

ScheduleDataElement::~ScheduleDataElement() = default;

std::string ScheduleDataElement::TagName() const { return "p"; }

void ScheduleDataElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("date", date_);
    WriteAttributeMap(element, attributes_);
}

std::string ScheduleDataElement::Text() const { return rate_; }

// Only stores the value; SetAttributes writes it out, so call this before the element is written.
void ScheduleDataElement::SetAttribute(const std::string& name, const std::string& value) { attributes_[name] = value; }

}  // namespace orvf
