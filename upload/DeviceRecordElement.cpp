/*
 * Holds three texts and an owned time, and writes them as short-named attributes. The constructor
 * refuses a missing time, so SetAttributes can use it without a null check.
 */
#include "upload/DeviceRecordElement.h"

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>

#include "foundation/TimeStamp.h"

namespace orvf {

DeviceRecordElement::DeviceRecordElement(const std::string& logger_id, const std::string& plant_id,
                                         const std::string& serial, std::unique_ptr<TimeStamp> time)
    : logger_id_(logger_id), plant_id_(plant_id), serial_(serial), time_(std::move(time)) {
    // Tests the member, not the parameter, which is null after the move.
    if (!time_) throw Poco::InvalidArgumentException("device record without a time");
}

DeviceRecordElement::~DeviceRecordElement() = default;

std::string DeviceRecordElement::TagName() const { return "d"; }

void DeviceRecordElement::SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const {
    element->setAttribute("lid", logger_id_);
    element->setAttribute("psid", plant_id_);
    element->setAttribute("sn", serial_);
    element->setAttribute("t", time_->ToString());
}

}  // namespace orvf
