/*
 * Builds, compares and prints one history record; Create makes the same record as the constructor,
 * but on the heap under shared ownership.
 */
#include "database/OutputControlHistoryDayData.h"

namespace orvf {

OutputControlHistoryDayData::OutputControlHistoryDayData(const TimeStamp& at, std::int32_t rate, bool uploaded)
    : time(at), controlRate(rate), sent(uploaded) {}

std::shared_ptr<OutputControlHistoryDayData> OutputControlHistoryDayData::Create(const TimeStamp& at, std::int32_t rate,
                                                                                 bool uploaded) {
    return std::make_shared<OutputControlHistoryDayData>(at, rate, uploaded);
}

bool OutputControlHistoryDayData::operator==(const OutputControlHistoryDayData& other) const {
    // The flag and then the rate are compared only once the times match.
    return !(time != other.time) && sent == other.sent && controlRate == other.controlRate;
}

std::string OutputControlHistoryDayData::ToString() const {
    // A sent record with rate 40 ends in " : 40 : 1".
    return time.ToLocalString() + " : " + std::to_string(controlRate) + " : " + std::to_string(sent ? 1 : 0);
}

}  // namespace orvf
