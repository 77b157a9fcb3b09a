#pragma once

#include <string>

namespace orvf {

// One row of the status log, copied by value. A new record has empty texts
// and is unsent.
// Stand-in: the least its callers need until the real class replaces it.
// Only the fields its callers read so far.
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
