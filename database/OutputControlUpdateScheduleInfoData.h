#pragma once

#include <cstdint>
#include <string>

#include "foundation/TimeStamp.h"

namespace orvf {

// The output-control daemon's schedule-update information: the plant's
// output-control id, the times of the last and the next schedule update and
// the daemon's two fixed-schedule flags. A new record has no plant id, both
// times at its construction and the flags 0 and false; an empty plant id
// means that there is no update information.
struct OutputControlUpdateScheduleInfoData {
    std::string plantId;
    TimeStamp lastUpdateTime;
    TimeStamp nextUpdateTime;
    std::int32_t fixedScheduleUpdateFlag = 0;
    bool isNeedUpdateFixedSchedule = false;

    // All five fields equal, the times by value.
    bool operator==(const OutputControlUpdateScheduleInfoData& other) const;
    bool operator!=(const OutputControlUpdateScheduleInfoData& other) const { return !(*this == other); }

    // For tracing: "[id] LastUpdateTime(JST):... NextUpdateTime(JST):...
    // FixedScheduleUpdateFlag:n IsNeedUpdateFixedSchedule:n", the times in
    // the local zone, whatever it is.
    std::string ToString() const;
};

}  // namespace orvf
