/*
 * Answers both table lookups behind one range check, so a negative or too large state code gives
 * false before an array is indexed: 3 passes, 4 does not.
 */
#include "core/LoggerStateRecord.h"

namespace orvf {

namespace {

bool IsKnownState(std::int32_t state, int count) { return state >= 0 && state < count; }

}  // namespace

LoggerStateRecord::LoggerStateRecord() = default;

LoggerStateRecord::~LoggerStateRecord() = default;

bool LoggerStateRecord::IsAutoRecovery(std::int32_t state) const {
    return IsKnownState(state, kStateCount) && auto_recovery_[state];
}

bool LoggerStateRecord::IsOutputControlAllowed(std::int32_t state) const {
    return IsKnownState(state, kStateCount) && output_control_allowed_[state];
}

}  // namespace orvf
