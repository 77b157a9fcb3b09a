#pragma once

#include <memory>
#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

class TimeStamp;

// The `d` element of sun_summary_data: which logger sends the records it
// holds, and when.
class DeviceRecordElement : public PVXMLElement {
public:
    // Takes the time over; an element without a time throws
    // Poco::InvalidArgumentException.
    DeviceRecordElement(const std::string& logger_id, const std::string& plant_id, const std::string& serial,
                        std::unique_ptr<TimeStamp> time);
    ~DeviceRecordElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;

private:
    std::string logger_id_;
    std::string plant_id_;
    std::string serial_;
    std::unique_ptr<TimeStamp> time_;
};

}  // namespace orvf
