#pragma once

#include <Poco/Net/ServerSocketImpl.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "command/HttpClientSocketImpl.h"
#include "command/HttpConnectionLimits.h"

namespace orvf {

class HttpClientCounts;

// The listening socket of the local HTTP server, with a waiting room in
// front of the server's threads. A thread of its own accepts connections
// and keeps each one, holding no server thread, until its request head has
// arrived (with its body when that is small): only then does the server's
// accept loop get it. A connection beyond its client's share or beyond the
// room is answered 503 at once, one whose head does not come in time 408,
// one whose head is too long 431, one whose body is framed two ways (two
// lengths, a length and a coding, a coding other than chunked) 400 or 501.
// The kernel keeps what a client sends meanwhile; the room only looks at it.
class HttpListenSocketImpl : public Poco::Net::ServerSocketImpl {
public:
    HttpListenSocketImpl(const HttpConnectionLimits& limits, std::shared_ptr<HttpClientCounts> counts);

    // Binds (address reuse, no port reuse), listens and opens the room.
    void Open(const Poco::Net::SocketAddress& address, int backlog);

    // What the server's accept loop uses: a connection is ready when its
    // request has arrived.
    bool poll(const Poco::Timespan& timeout, int mode) override;
    Poco::Net::SocketImpl* acceptConnection(Poco::Net::SocketAddress& client) override;

    // Ends the accept loop's waits for good. The loop would otherwise look
    // every 250 ms whether its server was stopped, which keeps an idle
    // daemon ticking: its wait ends only for a connection or this, called
    // before the server's stop (which waits for its loop).
    void Wake();

    // Connections in the room now.
    std::size_t Waiting() const;

protected:
    // Closes the room: its thread ends, waiting connections are closed.
    ~HttpListenSocketImpl() override;

private:
    struct Guest {
        Poco::Net::StreamSocket socket;
        HttpClientSocketImpl* impl;
        HttpClientSocketImpl::Clock::time_point accepted;
    };

    void Run();
    void AcceptAll();
    // Looks at what the guest has sent: ready, gone, refused or waiting on.
    void Examine(int fd, bool hung_up);
    void ExpireGuests();
    void Leave(int fd);
    // Milliseconds until the next guest's head is due; -1: none waits.
    int NextTimeout() const;

    const HttpConnectionLimits limits_;
    std::shared_ptr<HttpClientCounts> counts_;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> waiting_{0};

    // Only the room's thread touches these.
    std::unordered_map<int, Guest> guests_;
    std::vector<char> peek_;
    bool accept_paused_ = false;
    HttpClientSocketImpl::Clock::time_point accept_resume_;

    std::mutex ready_mutex_;
    std::condition_variable ready_cv_;
    std::deque<Poco::Net::StreamSocket> ready_;
    bool woken_ = false;
};

}  // namespace orvf
