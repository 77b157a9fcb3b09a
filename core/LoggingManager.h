#pragma once

#include <atomic>

#include "foundation/Singleton.h"

namespace orvf {

// Starts and stops all field communication.
// Stand-in: the least its callers need until the real class replaces it.
// There are no channel, ECHONET Lite or contact-input controllers, so a
// start only records that logging runs.
class LoggingManager {
public:
    virtual ~LoggingManager();

    static LoggingManager* GetInstance();
    static void ResetInstanceForTest();

    // Starts logging when the plant settings are loaded and logging does not
    // run yet; the result is that of the control start (0 here).
    int StartLogging();
    void StopLogging();
    // Whether logging was started and not stopped.
    bool IsLogging() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    LoggingManager() = default;

    std::atomic<bool> logging_{false};
};

}  // namespace orvf
