#pragma once

#include <atomic>
#include <cstdint>

namespace orvf {

// The summary cycle. Stand-in: there are no summary channels, so it starts
// no timer and makes no summary; the upload subsystem fills it in.
class SummaryManager {
public:
    virtual ~SummaryManager();

    static SummaryManager* GetInstance();
    static void ResetInstanceForTest();

    // Starts the summary timer aligned to the period (minutes).
    void Start(std::int32_t period_minutes);
    // Stops the summary timer; mode 1 is a power outage, 0 a normal stop.
    void Stop(std::int32_t mode);
    // Whether Start ran and Stop did not.
    bool IsRunning() const;

private:
    SummaryManager() = default;

    std::atomic<bool> running_{false};
};

}  // namespace orvf
