/*
 * Builds and prints one schedule entry; an unsent one with rate 40 ends in " : 40 : 0".
 */
#include "database/OutputControlScheduleData.h"

namespace orvf {

OutputControlScheduleData::OutputControlScheduleData(const TimeStamp& start, std::int32_t rate, bool uploaded)
    : time(start), controlRate(rate), sent(uploaded) {}

std::string OutputControlScheduleData::ToString() const {
    return time.ToLocalString() + " : " + std::to_string(controlRate) + " : " + (sent ? "1" : "0");
}

}  // namespace orvf
