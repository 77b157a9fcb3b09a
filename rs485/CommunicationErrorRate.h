#pragma once

#include <cstdint>
#include <mutex>

namespace orvf {

// How one device's exchanges went since the last error-rate line, and whether
// the device has answered in the current poll cycle. The device's channel
// threads count; the summary timer reads the rates and starts a new period.
// Every operation is one locked step.
class CommunicationErrorRate {
public:
    // The counters of one period, as GetRatesAndReset took them.
    struct Counts {
        std::uint32_t result_count = 0;
        std::uint32_t error_count = 0;
        std::uint32_t cycle_count = 0;
        std::uint32_t success_count = 0;
    };

    CommunicationErrorRate();
    virtual ~CommunicationErrorRate();

    CommunicationErrorRate(const CommunicationErrorRate&) = delete;
    CommunicationErrorRate& operator=(const CommunicationErrorRate&) = delete;

    // Error rate: failed exchanges per exchange. System error rate: poll
    // cycles without a successful exchange per cycle (never below 0). Either
    // pointer may be null; an output whose divisor is 0 is left as it was,
    // so a caller that sets 0.0 first gets 0 for a device without exchanges.
    void GetRates(float* error_rate, float* system_error_rate) const;
    // Zeroes the counters; whether the device answered in the current cycle
    // stays as it is until the next StartCycle.
    void Reset();
    // GetRates and Reset in one step: an exchange counted while the rates
    // are read cannot fall between the two and be lost from both periods.
    // Answers the counters the rates came from.
    Counts GetRatesAndReset(float* error_rate, float* system_error_rate);

    // A poll cycle of the channel begins: the device has not answered yet.
    void StartCycle();
    // A reply that passed the response rules; the device has answered.
    void CountSuccess();
    // A failed exchange.
    void CountError();
    // The device answered in the current cycle.
    bool HasResponded() const;

private:
    static void ComputeRates(const Counts& counts, float* error_rate, float* system_error_rate);

    Counts counts_;
    bool responded_ = false;
    mutable std::mutex mutex_;
};

}  // namespace orvf
