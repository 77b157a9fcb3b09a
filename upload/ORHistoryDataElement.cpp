/*
 * Writes one `p` element with the error type as its text and the two dates as attributes.
 */
#include "upload/ORHistoryDataElement.h"

#include <Poco/DOM/Element.h>

namespace orvf {

ORHistoryDataElement::ORHistoryDataElement(const std::string& error_type, const std::string& date,
                                           const std::string& recover_date)
    : error_type_(error_type), date_(date), recover_date_(recover_date) {}

ORHistoryDataElement::~ORHistoryDataElement() = default;

std::string ORHistoryDataElement::TagName() const { return "p"; }

void ORHistoryDataElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("date", date_);
    // Written without a test for empty, so a reader of the message finds the attribute on every
    // row; extra attributes follow after both dates.
    element->setAttribute("recover_date", recover_date_);
    WriteAttributeMap(element, attributes_);
}

std::string ORHistoryDataElement::Text() const { return error_type_; }

void ORHistoryDataElement::SetAttribute(const std::string& name, const std::string& value) {
    attributes_[name] = value;
}

}  // namespace orvf
