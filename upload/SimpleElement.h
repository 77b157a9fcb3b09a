#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// An element of any name with a text and free attributes.
class SimpleElement : public PVXMLElement {
public:
    SimpleElement(const std::string& tag_name, const std::string& text);
    ~SimpleElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;
    std::string Text() const override;

    // Sets one extra attribute; a name set again takes the new value.
    void SetAttribute(const std::string& name, const std::string& value);

private:
    std::string tag_name_;
    std::string text_;
    AttributeMap attributes_;
};

}  // namespace orvf
