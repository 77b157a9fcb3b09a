#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// The wrapper `sun_summary_data` of summary, error and contact uploads.
class SunSummaryDataElement : public PVXMLElement {
public:
    SunSummaryDataElement();
    ~SunSummaryDataElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;
};

}  // namespace orvf
