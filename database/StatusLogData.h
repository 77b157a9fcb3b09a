#pragma once

#include <memory>
#include <string>

namespace orvf {

class ErrorRecordElement;

// One row of the status log, copied by value. A new record has empty texts
// and is unsent. A column stored as NULL reads back as an empty text.
struct StatusLogData {
    std::string time;
    std::string errorLevel;
    std::string physicalId;
    std::string errorCode;
    std::string errorDetail;
    bool sent = false;
    std::string deviceName;
    std::string deviceNumber;

    // For tracing: "StatusLogData [time=..., errorLevel=..., physicalId=...,
    // errorCode=..., errorDetail=..., deviceName=..., deviceNumber=...]<br/>";
    // the sent flag is not shown.
    std::string ToString() const;

    // The server's error element of the row (the detail and the sent flag
    // are not carried). Throws Poco::SyntaxException when the time text is
    // not "%Y-%m-%d %H:%M:%S".
    std::shared_ptr<ErrorRecordElement> CreateErrorRecordElement(int index) const;
};

}  // namespace orvf
