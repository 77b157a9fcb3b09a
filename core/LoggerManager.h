#pragma once

#include <functional>

namespace orvf {

// The daemon's manager. So far only the self-stop used when the plant
// settings cannot be read.
class LoggerManager {
public:
    virtual ~LoggerManager();

    // Asks the daemon to end: SIGTERM to its own process, which the signal
    // handler turns into an orderly stop. Does not wait.
    static void KillLoggerProcess();

    // Tests only: while a handler is installed, KillLoggerProcess calls it
    // instead of sending the signal. An empty function removes it.
    static void SetKillHandlerForTest(std::function<void()> handler);

private:
    LoggerManager() = default;
};

}  // namespace orvf
