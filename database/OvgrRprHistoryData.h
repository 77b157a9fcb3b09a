#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// One row of the OVGR/UPR/RPR relay history, copied by value. A new record
// has empty texts, type 0 and is unsent; an open event has an empty
// recover_date (NULL in the table).
struct OvgrRprHistoryData {
    // Detection time, "%Y-%m-%d %H:%M:%S" UTC.
    std::string error_date;
    // 1 OVGR, 2 RPR, 3 UPR.
    std::int32_t error_type = 0;
    // Release time in the same form; empty while the event is open.
    std::string recover_date;
    bool sent = false;
};

}  // namespace orvf
