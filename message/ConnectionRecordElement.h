#pragma once

#include <memory>
#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

class TimeStamp;

// One contact-input change or power-failure record `c`.
class ConnectionRecordElement : public PVXMLElement {
public:
    // Takes the time over; a record without a time throws
    // Poco::InvalidArgumentException.
    ConnectionRecordElement(int state, int contact_index, std::unique_ptr<TimeStamp> time, bool power_outage);
    ~ConnectionRecordElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;
    std::string Text() const override;

private:
    int state_ = 0;
    int contact_index_ = 0;
    std::unique_ptr<TimeStamp> time_;
    bool power_outage_ = false;
};

}  // namespace orvf
