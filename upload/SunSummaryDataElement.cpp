/*
 * Supplies the fixed name and the single attribute of an upload's root element; the content comes
 * from the children added to it.
 */
#include "upload/SunSummaryDataElement.h"

#include <Poco/DOM/Element.h>

namespace orvf {

SunSummaryDataElement::SunSummaryDataElement() {}

SunSummaryDataElement::~SunSummaryDataElement() = default;

std::string SunSummaryDataElement::TagName() const { return "sun_summary_data"; }

void SunSummaryDataElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("v", "1");
}

}  // namespace orvf
