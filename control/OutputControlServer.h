#pragma once

#include <Poco/Runnable.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace orvf {

class Channel;

// The logger's own socket (LoggerSocketPath), on which the output-control
// daemon announces new schedules. run is the accept loop, on a thread the
// logger core starts; every accepted connection is served, one at a time,
// by the worker of the server's channel (OControlSocketWork).
//
// The socket is made 0660 in a folder made 0750 when missing; only a stale
// socket is ever removed from the path, anything else there keeps the server
// from listening. A failed accept never ends the loop: interruptions are
// retried, a shortage of descriptors or memory waits a moment. The loop
// sleeps until a client connects; Close ends it from another thread.
class OutputControlServer : public Poco::Runnable {
public:
    OutputControlServer();
    virtual ~OutputControlServer();
    OutputControlServer(const OutputControlServer&) = delete;
    OutputControlServer& operator=(const OutputControlServer&) = delete;

    // The accept loop; returns when listening fails or after Close.
    void run() override;
    // Ends a running accept loop (and keeps a later one from starting).
    void Close();
    // Whether the loop listens now.
    bool IsListening() const;

private:
    // Waits the back-off pause or until Close; false after Close.
    bool Pause();
    bool Stopping() const;

    std::unique_ptr<Channel> channel_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool listening_ = false;
    // Written by Close: wakes the accept wait without a connection.
    const int stop_fd_;
};

}  // namespace orvf
