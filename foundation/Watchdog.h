#pragma once

#include <memory>
#include <mutex>

namespace Poco {
class Timer;
}

namespace orvf {

// Keeps the watchdog file fresh for the supervisor outside the daemon: the
// file named by OrvalenWatchdogFilePath is touched 100 ms after Start and then
// every WatchdogFileUpdateInterval seconds until the watchdog is destroyed.
// Also handles the watchdog stop file, the supervisor's second marker.
class Watchdog {
public:
    Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // Stops the timer, waiting for a touch in progress.
    virtual ~Watchdog();

    // Starts the timer; a second call does nothing.
    void Start();
    // Does nothing: the file is kept fresh until the watchdog is destroyed.
    void Stop();
    // Removes the watchdog stop file when it exists.
    void DeleteStopFile();
    // Creates the watchdog stop file empty; whether that worked.
    bool StopProhibitedWatchdog();

private:
    class Callback;
    void OnTimer();

    std::mutex mutex_;
    std::unique_ptr<Callback> callback_;
    std::unique_ptr<Poco::Timer> timer_;
};

}  // namespace orvf
