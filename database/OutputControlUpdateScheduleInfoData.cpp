/*
 * Compares and prints one schedule-update record.
 */
#include "database/OutputControlUpdateScheduleInfoData.h"

namespace orvf {

bool OutputControlUpdateScheduleInfoData::operator==(const OutputControlUpdateScheduleInfoData& other) const {
    // The comparison stops at the first field that differs, starting with the plant id.
    return plantId == other.plantId && lastUpdateTime == other.lastUpdateTime &&
           nextUpdateTime == other.nextUpdateTime && fixedScheduleUpdateFlag == other.fixedScheduleUpdateFlag &&
           isNeedUpdateFixedSchedule == other.isNeedUpdateFixedSchedule;
}

std::string OutputControlUpdateScheduleInfoData::ToString() const {
    // Without a plant id the text starts with "[]"; the flags 2 and true end it with
    // "FixedScheduleUpdateFlag:2 IsNeedUpdateFixedSchedule:1".
    return "[" + plantId + "] LastUpdateTime(JST):" + lastUpdateTime.ToLocalString() +
           " NextUpdateTime(JST):" + nextUpdateTime.ToLocalString() +
           " FixedScheduleUpdateFlag:" + std::to_string(fixedScheduleUpdateFlag) +
           " IsNeedUpdateFixedSchedule:" + std::to_string(isNeedUpdateFixedSchedule ? 1 : 0);
}

}  // namespace orvf
