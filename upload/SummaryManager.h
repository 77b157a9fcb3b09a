#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Singleton.h"

namespace orvf {

// The summary cycle.
// Stand-in: the least its callers need until the real class replaces it.
// There are no summary channels, so it starts no timer and makes no summary.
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
    template <class T, SingletonReset Mode>
    friend class Singleton;

    SummaryManager() = default;

    std::atomic<bool> running_{false};
};

}  // namespace orvf
