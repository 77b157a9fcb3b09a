#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/TimeStamp.h"

namespace orvf {

// One row of a day file of the output-control history: its time, control
// rate and sent flag. A default record holds the present time, rate 0 and
// unsent; a record owns its own time, so copies never share one.
struct OutputControlHistoryDayData {
    OutputControlHistoryDayData() = default;
    OutputControlHistoryDayData(const TimeStamp& at, std::int32_t rate, bool uploaded);

    static std::shared_ptr<OutputControlHistoryDayData> Create(const TimeStamp& at, std::int32_t rate, bool uploaded);

    TimeStamp time;
    std::int32_t controlRate = 0;
    bool sent = false;

    // Same time value, rate and flag.
    bool operator==(const OutputControlHistoryDayData& other) const;
    bool operator!=(const OutputControlHistoryDayData& other) const { return !(*this == other); }

    // For tracing: the local "%Y%m%d%H%M%S" time, " : rate : sent".
    std::string ToString() const;
};

}  // namespace orvf
