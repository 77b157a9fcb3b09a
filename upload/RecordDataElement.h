#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// One record `p` of a data element, numbered by `x`.
class RecordDataElement : public PVXMLElement {
public:
    RecordDataElement(const std::string& text, int index);
    ~RecordDataElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;
    std::string Text() const override;

    // Sets one extra attribute; a name set again takes the new value.
    void SetAttribute(const std::string& name, const std::string& value);

private:
    std::string text_;
    int index_ = 0;
    AttributeMap attributes_;
};

}  // namespace orvf
