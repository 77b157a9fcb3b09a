#pragma once

#include <cstdint>

namespace orvf {

// Hours [start, end) of the local day; no wrap past midnight, so a window
// whose start is not before its end holds no hour.
struct ValidTimeWindow {
    std::int16_t start = 0;
    std::int16_t end = 0;

    bool ContainsHour(int hour) const { return start <= hour && hour < end; }
};

}  // namespace orvf
