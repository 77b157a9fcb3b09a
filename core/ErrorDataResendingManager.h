#pragma once

#include <atomic>

namespace orvf {

// Resends unsent events every ten minutes while logging runs. Stand-in: it
// only remembers whether it was started; the logger core fills in the
// timer and the resending pass.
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
    ErrorDataResendingManager() = default;

    std::atomic<bool> running_{false};
};

}  // namespace orvf
