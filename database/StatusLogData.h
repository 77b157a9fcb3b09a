#pragma once

#include <string>

namespace orvf {

// One row of the status log, copied by value. A new record has empty texts
// and is unsent. The status-log database fills in the rest of this class.
struct StatusLogData {
    std::string time;
    std::string errorLevel;
    std::string physicalId;
    std::string errorCode;
    std::string errorDetail;
    bool sent = false;
    std::string deviceName;
    std::string deviceNumber;
};

}  // namespace orvf
