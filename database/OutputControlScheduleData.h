#pragma once

#include <cstdint>
#include <string>

#include "foundation/TimeStamp.h"

namespace orvf {

// One entry of the output-control schedule: its start time, its control
// rate and whether it has been uploaded to the cloud server. Copies own
// their time.
struct OutputControlScheduleData {
    OutputControlScheduleData(const TimeStamp& start, std::int32_t rate, bool uploaded);

    TimeStamp time;
    std::int32_t controlRate = 0;
    bool sent = false;

    // For tracing: the local "%Y%m%d%H%M%S" time, " : rate : sent".
    std::string ToString() const;
};

}  // namespace orvf
