#pragma once

#include <atomic>

namespace orvf {

// Starts and stops all field communication. Stand-in: there are no channel,
// ECHONET Lite or contact-input controllers yet, so a start only records that
// logging runs; the logger core fills it in.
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
    LoggingManager() = default;

    std::atomic<bool> logging_{false};
};

}  // namespace orvf
