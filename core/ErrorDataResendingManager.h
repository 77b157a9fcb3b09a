#pragma once

#include <atomic>

#include "foundation/Singleton.h"

namespace orvf {

// Resends unsent events every ten minutes while logging runs.
// Stand-in: the least its callers need until the real class replaces it.
// It only remembers whether it was started.
class ErrorDataResendingManager {
public:
    virtual ~ErrorDataResendingManager();

    static ErrorDataResendingManager* GetInstance();
    static void ResetInstanceForTest();

    void Start();
    void Stop();
    // Whether Start ran and Stop did not.
    bool IsRunning() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ErrorDataResendingManager() = default;

    std::atomic<bool> running_{false};
};

}  // namespace orvf
