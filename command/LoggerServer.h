#pragma once

#include <atomic>

namespace orvf {

// Owner of the local HTTP server. Stand-in: there is no HTTP server yet, so
// start and stop only log; the command subsystem fills it in.
class LoggerServer {
public:
    LoggerServer();
    // Stops the server.
    virtual ~LoggerServer();
    LoggerServer(const LoggerServer&) = delete;
    LoggerServer& operator=(const LoggerServer&) = delete;

    // Creates and starts the HTTP server when it does not run.
    void Start();
    // Stops and deletes the HTTP server.
    void Stop();
    bool IsRunning() const;

private:
    std::atomic<bool> running_{false};
};

}  // namespace orvf
