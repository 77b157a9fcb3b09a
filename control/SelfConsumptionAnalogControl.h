#pragma once

#include <atomic>
#include <cstdint>

namespace orvf {

// The analog self-consumption control: a proportional-derivative loop on
// the analog purchase power, with the UPR relay condition.
// Stand-in: the least its callers need until the real class replaces it.
// There is no loop; the UPR stop phase is only a flag, and the broadcast
// settings and the UPR trigger level are only stored values.
class SelfConsumptionAnalogControl {
public:
    SelfConsumptionAnalogControl();
    virtual ~SelfConsumptionAnalogControl();
    SelfConsumptionAnalogControl(const SelfConsumptionAnalogControl&) = delete;
    SelfConsumptionAnalogControl& operator=(const SelfConsumptionAnalogControl&) = delete;

    // Leaves the UPR stop phase.
    void ResetUprCounter();

    // The rate is broadcast on the channels instead of polled.
    bool IsBroadcast() const { return broadcast_; }
    void SetBroadcast(bool on) { broadcast_ = on; }
    // Period of the rate broadcast.
    std::int32_t GetBroadcastIntervalMs() const { return broadcast_interval_ms_; }
    void SetBroadcastIntervalMs(std::int32_t milliseconds) { broadcast_interval_ms_ = milliseconds; }
    // Level of the analog input, in input counts, at which the board sends
    // the stored stop commands by itself.
    std::int32_t GetUprValue() const { return upr_value_; }
    void SetUprValue(std::int32_t counts) { upr_value_ = counts; }
    // 1: a backward flow is answered with zero output instead of a stop.
    std::int32_t GetUprControlBehavior() const { return upr_control_behavior_; }
    void SetUprControlBehavior(std::int32_t behavior) { upr_control_behavior_ = behavior; }

private:
    std::atomic<bool> broadcast_{false};
    std::atomic<std::int32_t> broadcast_interval_ms_{10000};
    std::atomic<std::int32_t> upr_value_{0};
    std::atomic<std::int32_t> upr_control_behavior_{0};
};

}  // namespace orvf
