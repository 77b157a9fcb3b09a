#pragma once

#include <memory>
#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

class TimeStamp;

// One error or status event `e`.
class ErrorRecordElement : public PVXMLElement {
public:
    // Takes ownership of time, also when the constructor throws; a record
    // without a time throws Poco::InvalidArgumentException.
    ErrorRecordElement(const std::string& physical_id, const std::string& level, const std::string& error_code,
                       TimeStamp* time, const std::string& device_name, const std::string& device_number, int index);
    ~ErrorRecordElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;
    std::string Text() const override;

private:
    // First, so that it owns the time before anything else can throw.
    std::unique_ptr<TimeStamp> time_;
    std::string physical_id_;
    std::string level_;
    std::string error_code_;
    std::string device_name_;
    std::string device_number_;
    int index_ = 0;
};

}  // namespace orvf
