#pragma once

#include <atomic>

namespace orvf {

// Owner of the local HTTP server.
// Stand-in: the least its callers need until the real class replaces it.
// There is no HTTP server, so start and stop only log.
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
