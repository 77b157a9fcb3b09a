#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class TimeStamp;

// The schedule-update information that the output-control daemon keeps: the
// plant's output-control id, the times of the last and the next schedule
// update and the daemon's two fixed-schedule flags. An empty plant id means
// that there is no update information.
class OutputControlUpdateScheduleInfoData {
public:
    // Both times are the time of construction.
    OutputControlUpdateScheduleInfoData();
    virtual ~OutputControlUpdateScheduleInfoData();

    OutputControlUpdateScheduleInfoData(const OutputControlUpdateScheduleInfoData&) = delete;
    OutputControlUpdateScheduleInfoData& operator=(const OutputControlUpdateScheduleInfoData&) = delete;

    bool operator==(const OutputControlUpdateScheduleInfoData& other) const;

    // "[id] LastUpdateTime(JST):... NextUpdateTime(JST):... FixedScheduleUpdateFlag:%d IsNeedUpdateFixedSchedule:%d",
    // the times in the system's local time.
    std::string ToString() const;

    std::string plantId;
    std::unique_ptr<TimeStamp> lastUpdateTime;
    std::unique_ptr<TimeStamp> nextUpdateTime;
    std::int32_t fixedScheduleUpdateFlag = 0;
    bool isNeedUpdateFixedSchedule = false;
};

}  // namespace orvf
