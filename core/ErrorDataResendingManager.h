#pragma once

#include <memory>
#include <mutex>

#include "foundation/Singleton.h"

namespace Poco {
class Timer;
}

namespace orvf {

// Resends the events the cloud server has not acknowledged: every ten
// minutes while logging runs, the unsent status-log rows from 00:00 UTC two
// days back to five minutes ago go out again, the error and status rows as
// one list and the contact rows as another, each marked sent only when the
// server answered "SUCCESS" for its list; then the alert mail of every row
// sent is asked for again.
//
// Passes run on the timer's thread, never two at once; Stop waits for a
// running pass.
class ErrorDataResendingManager {
public:
    virtual ~ErrorDataResendingManager();

    static ErrorDataResendingManager* GetInstance();
    static void ResetInstanceForTest();

    // Starts the 600000 ms timer (first pass ten minutes after the start);
    // nothing when it runs.
    void Start();
    // Stops and frees the timer, waiting for a running pass.
    void Stop();
    // Whether the timer runs.
    bool IsRunning() const;

    // One pass, when the plant settings are in cloud-connection state.
    void OnTimer();
    // One pass.
    void SendUnsentErrorDataProc();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ErrorDataResendingManager() = default;

    // The timer's callback; nothing escapes to the timer thread.
    void OnTick(Poco::Timer& timer);

    // Guards the timer member; never held by a pass.
    mutable std::mutex mutex_;
    std::unique_ptr<Poco::Timer> timer_;
};

}  // namespace orvf
