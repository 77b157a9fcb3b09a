#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// One row of the output-control history: the time text ("%Y-%m-%d
// %H:%M:%S", UTC), the output rate in percent and the sent flag. A new
// record is empty, 0 and unsent.
struct OutputControlHistoryData {
    std::string date;
    std::int32_t rate = 0;
    bool sent = false;
};

}  // namespace orvf
