#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// The list `li` of an output-control schedule; entries are added as children.
class ListOcScheduleDataElement : public PVXMLElement {
public:
    ListOcScheduleDataElement();
    ~ListOcScheduleDataElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;

    // Sets one extra attribute; a name set again takes the new value.
    void SetAttribute(const std::string& name, const std::string& value);

private:
    AttributeMap attributes_;
};

}  // namespace orvf
