#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// One entry of an output-control schedule: the rate and its time.
class ScheduleDataElement : public PVXMLElement {
public:
    ScheduleDataElement(const std::string& rate, const std::string& date);
    ~ScheduleDataElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;
    std::string Text() const override;

    // Sets one extra attribute; a name set again takes the new value.
    void SetAttribute(const std::string& name, const std::string& value);

private:
    std::string rate_;
    std::string date_;
    AttributeMap attributes_;
};

}  // namespace orvf
