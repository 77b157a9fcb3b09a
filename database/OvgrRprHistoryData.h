#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// One row of the relay history: the detection time text ("%Y-%m-%d
// %H:%M:%S", UTC), the relay event type (1 OVGR, 2 RPR, 3 UPR), the release
// time text (empty while the event is open) and the sent flag. A new record
// is empty, 0 and unsent.
struct OvgrRprHistoryData {
    std::string error_date;
    std::int32_t error_type = 0;
    std::string recover_date;
    bool sent = false;
};

}  // namespace orvf
