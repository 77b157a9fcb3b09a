#include "rs485/CommunicationErrorRate.h"

namespace orvf {

CommunicationErrorRate::CommunicationErrorRate() = default;

CommunicationErrorRate::~CommunicationErrorRate() = default;

void CommunicationErrorRate::GetRates(float* error_rate, float* system_error_rate) const {
    std::lock_guard<std::mutex> lock(mutex_);
    ComputeRates(counts_, error_rate, system_error_rate);
}

void CommunicationErrorRate::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_ = Counts();
}

CommunicationErrorRate::Counts CommunicationErrorRate::GetRatesAndReset(float* error_rate, float* system_error_rate) {
    Counts taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken = counts_;
        counts_ = Counts();
    }
    // The taken counts belong to this caller alone: no lock needed to divide.
    ComputeRates(taken, error_rate, system_error_rate);
    return taken;
}

void CommunicationErrorRate::StartCycle() {
    std::lock_guard<std::mutex> lock(mutex_);
    responded_ = false;
    ++counts_.cycle_count;
}

void CommunicationErrorRate::CountSuccess() {
    std::lock_guard<std::mutex> lock(mutex_);
    responded_ = true;
    ++counts_.result_count;
    ++counts_.success_count;
}

void CommunicationErrorRate::CountError() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.result_count;
    ++counts_.error_count;
}

bool CommunicationErrorRate::HasResponded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return responded_;
}

void CommunicationErrorRate::ComputeRates(const Counts& counts, float* error_rate, float* system_error_rate) {
    if (error_rate != nullptr && counts.result_count != 0) {
        *error_rate = static_cast<float>(counts.error_count) / static_cast<float>(counts.result_count);
    }
    if (system_error_rate != nullptr && counts.cycle_count != 0) {
        // A cycle begun before a reset and answered after it leaves a period
        // with more successes than cycles; that is no negative error. In 64
        // bits, so that the difference of two counts cannot overflow.
        const std::int64_t missed = static_cast<std::int64_t>(counts.cycle_count) - counts.success_count;
        const float missed_cycles = missed > 0 ? static_cast<float>(missed) : 0.0f;
        *system_error_rate = missed_cycles / static_cast<float>(counts.cycle_count);
    }
}

}  // namespace orvf
