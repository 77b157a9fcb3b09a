#pragma once

#include <chrono>

namespace orvf {

// The one lock of the commands that change the logger's life cycle (start
// and stop of logging, restart, the daemon's stop, replacements of the
// settings, device commands): each holds it for its whole run, so two of
// them never interleave. Pages and queries never take it.
//
// It also carries the server's stop: once the HTTP server stops, a command
// waiting for the lock or in one of its own pauses gives up at once.
class CommandLifecycleLock {
public:
    // Longest wait for the lock; a command still waiting then gives up.
    static constexpr std::chrono::milliseconds kMaxWait{std::chrono::minutes(5)};

    // Waits for the lock until it is free, the wait is over or the server
    // stops.
    explicit CommandLifecycleLock(std::chrono::milliseconds max_wait = kMaxWait);
    ~CommandLifecycleLock();
    CommandLifecycleLock(const CommandLifecycleLock&) = delete;
    CommandLifecycleLock& operator=(const CommandLifecycleLock&) = delete;

    // Whether this object holds the lock (false: it gave up waiting).
    bool IsHeld() const { return held_; }

    // A pause of a command: true when it lasted, false when the server
    // stopped meanwhile (or had stopped).
    static bool Pause(std::chrono::milliseconds duration);
    // The server stops: every wait above ends; SetStopping(false) when it
    // starts again.
    static void SetStopping(bool stopping);
    static bool IsStopping();

private:
    bool held_ = false;
};

}  // namespace orvf
