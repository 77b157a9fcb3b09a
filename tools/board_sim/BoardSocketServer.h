#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/BoardSocketProtocol.h"
#include "platform/LocalSocket.h"
#include "platform/LocalSocketListener.h"

namespace orvf_board_sim {

class SimulatedBoard;

// The simulated board's board socket: the daemon's SocketBoard reaches the
// board's library calls through it (wire: orvf::BoardSocketProtocol). Each
// call connection is served on a thread of its own; event connections are
// kept in a list to which the board's callback thread writes every
// announcement. A subscriber that does not take an announcement within a
// second is dropped.
//
// While it runs, the board's contact and analog callbacks are this server's.
class BoardSocketServer {
public:
    // Listens at the path (a stale socket file there is replaced). Throws
    // std::runtime_error when it cannot.
    BoardSocketServer(SimulatedBoard& board, const std::string& path);
    // Stops serving, drops every connection and removes the socket file.
    ~BoardSocketServer();
    BoardSocketServer(const BoardSocketServer&) = delete;
    BoardSocketServer& operator=(const BoardSocketServer&) = delete;

    const std::string& Path() const { return path_; }
    int Subscribers() const;

    // The reply to one request of a call connection.
    static orvf::BoardSocketProtocol::Message Execute(SimulatedBoard& board,
                                                      const orvf::BoardSocketProtocol::Message& request);

private:
    struct Connection {
        orvf::LocalSocket socket;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void Serve(Connection& connection);
    // True when the connection became a subscriber.
    bool AddSubscriber(orvf::LocalSocket& socket);
    void Announce(std::uint8_t op, int value);
    void ReapFinished();

    SimulatedBoard& board_;
    const std::string path_;
    orvf::LocalSocketListener listener_;
    int stop_fd_ = -1;
    std::mutex connections_mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    mutable std::mutex subscribers_mutex_;
    std::vector<orvf::LocalSocket> subscribers_;
    std::thread accept_thread_;
};

}  // namespace orvf_board_sim
