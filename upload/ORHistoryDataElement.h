#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// One OVGR/UPR/RPR event: its relay type, when it began and when it ended
// (recover_date is written also when empty, for an event still open).
class ORHistoryDataElement : public PVXMLElement {
public:
    ORHistoryDataElement(const std::string& error_type, const std::string& date, const std::string& recover_date);
    ~ORHistoryDataElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;
    std::string Text() const override;

    // Sets one extra attribute; a name set again takes the new value.
    void SetAttribute(const std::string& name, const std::string& value);

private:
    std::string error_type_;
    std::string date_;
    std::string recover_date_;
    AttributeMap attributes_;
};

}  // namespace orvf
