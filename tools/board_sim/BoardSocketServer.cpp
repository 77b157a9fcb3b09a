/*
 * Carries library calls from socket clients to the simulated board and the board's events back to
 * them. AcceptLoop gives each connection a thread running Serve, which receives a request, has
 * Execute make the board call and sends the reply. A subscribe request ends that exchange: the
 * socket moves to subscribers_, where Announce, called from the board's callbacks, writes to it.
 * Each of the two lists has its own mutex, and the threads' waits also watch stop_fd_, so the
 * destructor can end them with one write.
 */
#include "BoardSocketServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "SimulatedBoard.h"

namespace orvf_board_sim {

namespace {

using orvf::LocalSocket;
using Protocol = orvf::BoardSocketProtocol;
using Message = Protocol::Message;
using Library = orvf::BoardInterface::Library;

// A client writes a whole request at once; this only bounds a broken one.
constexpr auto kMessageTime = std::chrono::seconds(5);
// An announcement that a subscriber does not take in this time drops it.
constexpr auto kAnnounceTime = std::chrono::seconds(1);

// Zero is the contact library; other values are taken as analog, not refused.
Library LibraryOf(std::uint8_t byte) { return byte == 0 ? Library::kContact : Library::kAnalog; }

// Waits until the descriptor can be read or the stop is given; false on
// the stop.
bool WaitReadable(int fd, int stop_fd) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The stop is looked at first, so it wins over data waiting on fd. Nobody reads the
        // eventfd, so it stays readable and stops later waits and the other threads too.
        if (fds[1].revents != 0) return false;
        return true;
    }
}

}  // namespace

BoardSocketServer::BoardSocketServer(SimulatedBoard& board, const std::string& path) : board_(board), path_(path) {
    if (!listener_.Listen(path_)) {
        throw std::runtime_error("listen at " + path_ + ": " + LocalSocket::ErrorText(listener_.Error()));
    }
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) throw std::runtime_error("eventfd: " + LocalSocket::ErrorText(errno));
    board_.SetContactCallback([this](int value) {
        Announce(Protocol::kContactEvent, value);
        return value;
    });
    board_.SetAnalogCallback([this](int value) {
        Announce(Protocol::kAnalogEvent, value);
        return value;
    });
    accept_thread_ = std::thread(&BoardSocketServer::AcceptLoop, this);
}

BoardSocketServer::~BoardSocketServer() {
    board_.RemoveContactCallback();
    board_.RemoveAnalogCallback();
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    // With the accept thread gone nobody adds connections, so the loop below joins them all. Serve
    // does not take connections_mutex_, so holding it during the joins cannot block a thread that
    // is finishing.
    accept_thread_.join();
    {
        std::lock_guard<std::mutex> lock(connections_mutex_);
        for (auto& connection : connections_) connection->thread.join();
        connections_.clear();
    }
    {
        // Cleared after the joins, since until then a Serve thread could still add a subscriber.
        std::lock_guard<std::mutex> lock(subscribers_mutex_);
        subscribers_.clear();
    }
    listener_.Close();
    ::close(stop_fd_);
}

int BoardSocketServer::Subscribers() const {
    // A client that has gone still counts until an announcement to it fails.
    std::lock_guard<std::mutex> lock(subscribers_mutex_);
    return static_cast<int>(subscribers_.size());
}

void BoardSocketServer::AcceptLoop() {
    while (WaitReadable(listener_.Fd(), stop_fd_)) {
        LocalSocket socket;
        if (!listener_.Accept(&socket, LocalSocket::Clock::now() + kMessageTime)) {
            // Out of descriptors or the like: a pause instead of a spin.
            pollfd stop{stop_fd_, POLLIN, 0};
            if (::poll(&stop, 1, 100) > 0) return;
            continue;
        }
        std::lock_guard<std::mutex> lock(connections_mutex_);
        // Finished threads are collected only here, when the next client comes. ReapFinished takes
        // no lock itself and relies on the one held here.
        ReapFinished();
        connections_.push_back(std::make_unique<Connection>());
        // The unique_ptr keeps the Connection at one address while the list changes, so the
        // thread's reference holds until it is joined and erased. The socket is moved in before
        // the thread starts to use it.
        Connection& connection = *connections_.back();
        connection.socket = std::move(socket);
        connection.thread = std::thread(&BoardSocketServer::Serve, this, std::ref(connection));
    }
}

void BoardSocketServer::ReapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void BoardSocketServer::Serve(Connection& connection) {
    while (WaitReadable(connection.socket.Fd(), stop_fd_)) {
        Message request;
        int error = 0;
        if (!Protocol::Receive(connection.socket, &request, LocalSocket::Clock::now() + kMessageTime, &error)) break;
        if (request.op == Protocol::kSubscribe) {
            // This thread ends either way. On success the socket now belongs to subscribers_; on
            // failure it is still here and is closed below.
            AddSubscriber(connection.socket);
            break;
        }
        if (request.op == Protocol::kContactEvent || request.op == Protocol::kAnalogEvent) break;
        const Message reply = Execute(board_, request);
        if (!Protocol::Send(connection.socket, reply, LocalSocket::Clock::now() + kMessageTime, &error)) break;
    }
    // The client sees the end now, not when the thread is reaped.
    connection.socket.Close();
    // Set last, so that ReapFinished, which joins once it sees the flag, waits only for the thread
    // to return.
    connection.done = true;
}

bool BoardSocketServer::AddSubscriber(LocalSocket& socket) {
    // Held through both sends and the push, so an Announce from another thread waits and then
    // reaches the new subscriber, instead of slipping in between the count and the push. One
    // deadline covers both sends.
    std::lock_guard<std::mutex> lock(subscribers_mutex_);
    const auto deadline = LocalSocket::Clock::now() + kAnnounceTime;
    int error = 0;
    Message reply;
    reply.op = Protocol::kSubscribe;
    if (!Protocol::Send(socket, reply, deadline, &error)) return false;
    // Records that came before anyone listened are announced now, as the
    // library does when a callback is set.
    const int pending = board_.ContactRecordCount();
    if (pending > 0) {
        Message event;
        event.op = Protocol::kContactEvent;
        event.a = pending;
        if (!Protocol::Send(socket, event, deadline, &error)) return false;
    }
    subscribers_.push_back(std::move(socket));
    return true;
}

void BoardSocketServer::Announce(std::uint8_t op, int value) {
    std::lock_guard<std::mutex> lock(subscribers_mutex_);
    Message event;
    event.op = op;
    event.a = value;
    // The time is counted anew for each subscriber, so three that stall can hold the caller for
    // about three seconds.
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        int error = 0;
        if (Protocol::Send(*it, event, LocalSocket::Clock::now() + kAnnounceTime, &error)) {
            ++it;
        } else {
            it = subscribers_.erase(it);
        }
    }
}

Message BoardSocketServer::Execute(SimulatedBoard& board, const Message& request) {
    Message reply;
    reply.op = request.op;
    const Library library = LibraryOf(request.library);
    switch (request.op) {
        case Protocol::kStartContacts:
            reply.a = board.StartContacts(static_cast<std::uint32_t>(request.a));
            break;
        case Protocol::kStopContacts:
            board.StopContacts();
            break;
        case Protocol::kContactRecordCount:
            reply.a = board.ContactRecordCount();
            break;
        case Protocol::kNextContactRecord:
            reply.b = static_cast<std::int32_t>(board.NextContactRecord());
            break;
        case Protocol::kStartAnalog:
            reply.a = board.StartAnalog();
            break;
        case Protocol::kStopAnalog:
            reply.a = board.StopAnalog();
            break;
        case Protocol::kReadAnalogValue: {
            // Starts at zero, so b has a defined value even if a read fails without writing one.
            std::int32_t value = 0;
            reply.a = board.ReadAnalogValue(&value);
            reply.b = value;
            break;
        }
        case Protocol::kResetPortStopCommands:
            reply.a = board.ResetPortStopCommands(library, request.a);
            break;
        case Protocol::kSetUnicast:
            reply.a = board.SetUnicast(library, request.a, request.b, static_cast<int>(request.payload.size()),
                                       request.payload.data());
            break;
        case Protocol::kSetTrigger:
            reply.a = board.SetTrigger(library, request.a);
            break;
        case Protocol::kResetAllStopCommands:
            reply.a = board.ResetAllStopCommands(library);
            break;
        default:
            // An unknown code still gets an answer: Serve sends this error and keeps the
            // connection open.
            reply.a = -EINVAL;
            break;
    }
    return reply;
}

}  // namespace orvf_board_sim
