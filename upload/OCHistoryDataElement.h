#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// One row of the output-control history: the rate and its time.
class OCHistoryDataElement : public PVXMLElement {
public:
    OCHistoryDataElement(const std::string& rate, const std::string& date);
    ~OCHistoryDataElement() override;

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
