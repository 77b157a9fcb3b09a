#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// A numbered list entry `l` of a request's data.
class ListDataElement : public PVXMLElement {
public:
    explicit ListDataElement(int index);
    // With two records: `p` x=1 holding second, then `p` x=2 holding first.
    ListDataElement(const std::string& first, const std::string& second, int index);
    ~ListDataElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;

    // Sets one extra attribute; a name set again takes the new value.
    void SetAttribute(const std::string& name, const std::string& value);

private:
    int index_ = 0;
    AttributeMap attributes_;
};

}  // namespace orvf
