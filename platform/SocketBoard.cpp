/*
 * Carries board calls to a simulator process over one local connection and brings its
 * announcements back over a second one. A caller's thread goes through Call(), which connects when
 * needed, sends one request and waits for its reply; the object's event thread subscribes, listens
 * and runs the callbacks. The two sides meet in the flags under event_mutex_: a call that has had
 * to connect ends in Reached(), which asks the event thread for a new link. call_mutex_ may be
 * held when event_mutex_ is taken, never the other way round.
 */
#include "platform/SocketBoard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const char kTag[] = "SocketBoard";

using Protocol = BoardSocketProtocol;

// The socket's codes as the negative errno values the board calls answer.
int CodeOf(int error) {
    if (error == LocalSocket::kErrorPathTooLong) return -ENAMETOOLONG;
    if (error == LocalSocket::kErrorEmptyPath) return -ENOENT;
    // Values below the socket's own codes are errno values and only change sign: 111 (ECONNREFUSED
    // on Linux) gives -111. Zero falls through to -EIO, so a failed call never answers 0, which
    // would read as success.
    if (error > 0 && error < LocalSocket::kErrorPathTooLong) return -error;
    return -EIO;
}

std::uint8_t LibraryByte(BoardInterface::Library library) {
    return library == BoardInterface::Library::kContact ? 0 : 1;
}

}  // namespace

SocketBoard::SocketBoard(std::string path, std::chrono::milliseconds call_deadline)
    : path_(std::move(path)), call_deadline_(call_deadline) {
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    event_thread_ = std::thread(&SocketBoard::EventLoop, this);
}

SocketBoard::~SocketBoard() {
    {
        std::lock_guard<std::mutex> lock(event_mutex_);
        // Set under the mutex, so that the event thread cannot miss it between testing its
        // condition and going to sleep.
        closing_ = true;
    }
    event_wake_.notify_all();
    // A thread asleep in poll() does not notice the condition variable. The counter wakes it, and
    // stays readable because nothing reads it.
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    // The descriptor is closed only after the join, as the thread may still be polling it.
    event_thread_.join();
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

// ---- Calls ----

int SocketBoard::Call(Message request, Message* reply) {
    // Counted from before the wait for the mutex: with 2000 ms, a call that waits 1500 ms for its
    // turn has 500 ms left to connect, send and receive.
    const auto deadline = LocalSocket::Clock::now() + call_deadline_;
    std::unique_lock<std::timed_mutex> lock(call_mutex_, std::defer_lock);
    // Another call that waits out its own deadline must not double ours.
    if (!lock.try_lock_until(deadline)) return -ETIMEDOUT;
    bool fresh = false;
    if (!call_socket_.IsOpen()) {
        if (!call_socket_.Create() || !call_socket_.Connect(path_, deadline)) {
            const int error = call_socket_.Error();
            call_socket_.Close();
            Lost("connect", error);
            return CodeOf(error);
        }
        fresh = true;
    }
    int error = 0;
    if (!Protocol::Send(call_socket_, request, deadline, &error) ||
        !Protocol::Receive(call_socket_, reply, deadline, &error) || reply->op != request.op) {
        if (error == 0) error = Protocol::kErrorProtocol;
        // A late reply would answer the next request: the connection goes.
        call_socket_.Close();
        Lost("call", error);
        return CodeOf(error);
    }
    // Only a full exchange on a new connection counts as reached; a connect that gets no answer
    // does not.
    if (fresh) Reached();
    return 0;
}

int SocketBoard::ResultOf(std::uint8_t op, std::uint8_t library, std::int32_t a, std::int32_t b) {
    Message request;
    request.op = op;
    request.library = library;
    request.a = a;
    request.b = b;
    Message reply;
    const int code = Call(std::move(request), &reply);
    return code != 0 ? code : reply.a;
}

void SocketBoard::Lost(const char* what, int code) {
    std::lock_guard<std::mutex> lock(event_mutex_);
    // Failed calls and a failed event link share this flag, so one outage is warned of once. Only
    // Reached() clears it.
    if (lost_) return;
    lost_ = true;
    LoggerLog::Warning(kTag, "board simulator at " + path_ + " not reachable (" + what +
                                 "): " + LocalSocket::ErrorText(code) + "; board calls fail");
}

void SocketBoard::Reached() {
    {
        std::lock_guard<std::mutex> lock(event_mutex_);
        if (lost_) LoggerLog::Info(kTag, "board simulator at " + path_ + " reached again");
        lost_ = false;
        // Set even while an old link still listens: the request then stays until Listen() returns,
        // and the event thread subscribes again at once.
        want_link_ = true;
    }
    event_wake_.notify_all();
}

int SocketBoard::StartContacts(std::uint32_t event_mask) {
    return ResultOf(Protocol::kStartContacts, 0, static_cast<std::int32_t>(event_mask));
}

void SocketBoard::StopContacts() { (void)ResultOf(Protocol::kStopContacts); }

int SocketBoard::ContactRecordCount() { return ResultOf(Protocol::kContactRecordCount); }

std::uint32_t SocketBoard::NextContactRecord() {
    Message request;
    request.op = Protocol::kNextContactRecord;
    Message reply;
    if (Call(std::move(request), &reply) != 0) return 0;
    return static_cast<std::uint32_t>(reply.b);
}

int SocketBoard::StartAnalog() { return ResultOf(Protocol::kStartAnalog); }

int SocketBoard::StopAnalog() { return ResultOf(Protocol::kStopAnalog); }

int SocketBoard::ReadAnalogValue(std::int32_t* value) {
    Message request;
    request.op = Protocol::kReadAnalogValue;
    Message reply;
    const int code = Call(std::move(request), &reply);
    if (code != 0) return code;
    if (reply.a == 0 && value != nullptr) *value = reply.b;
    return reply.a;
}

int SocketBoard::ResetPortStopCommands(Library library, int port) {
    return ResultOf(Protocol::kResetPortStopCommands, LibraryByte(library), port);
}

int SocketBoard::SetUnicast(Library library, int port, int slot, int length, const std::uint8_t* frame) {
    // Refused before Call(), so that a bad argument neither costs the connection nor reports the
    // simulator as lost.
    if (frame == nullptr || length <= 0 || static_cast<std::size_t>(length) > Protocol::kMaxPayload) return -EINVAL;
    Message request;
    request.op = Protocol::kSetUnicast;
    request.library = LibraryByte(library);
    request.a = port;
    request.b = slot;
    request.payload.assign(frame, frame + length);
    Message reply;
    const int code = Call(std::move(request), &reply);
    return code != 0 ? code : reply.a;
}

int SocketBoard::SetTrigger(Library library, std::int32_t trigger) {
    return ResultOf(Protocol::kSetTrigger, LibraryByte(library), trigger);
}

int SocketBoard::ResetAllStopCommands(Library library) {
    return ResultOf(Protocol::kResetAllStopCommands, LibraryByte(library));
}

// ---- Callbacks ----

void SocketBoard::SetContactCallback(ContactCallback callback) {
    {
        std::lock_guard<std::mutex> lock(event_mutex_);
        contact_callback_ = std::move(callback);
    }
    event_wake_.notify_all();
}

void SocketBoard::SetAnalogCallback(AnalogCallback callback) {
    {
        std::lock_guard<std::mutex> lock(event_mutex_);
        analog_callback_ = std::move(callback);
    }
    event_wake_.notify_all();
}

void SocketBoard::RemoveContactCallback() { RemoveCallback(true); }

void SocketBoard::RemoveAnalogCallback() { RemoveCallback(false); }

// Clears the callback, then waits until none is running. in_callback_ covers both kinds, so
// removing one may also wait for the other. The caller must not hold a lock that a callback needs,
// or neither gets on.
void SocketBoard::RemoveCallback(bool contact) {
    std::unique_lock<std::mutex> lock(event_mutex_);
    if (contact) {
        contact_callback_ = nullptr;
    } else {
        analog_callback_ = nullptr;
    }
    // A callback that removes itself is the one running: it returns next.
    if (std::this_thread::get_id() == event_thread_.get_id()) return;
    // No deadline: the promise is that the callback has returned, and the
    // callbacks given here only note the value.
    idle_.wait(lock, [this] { return !in_callback_; });
}

bool SocketBoard::IsListening() const {
    std::lock_guard<std::mutex> lock(event_mutex_);
    return listening_;
}

void SocketBoard::EventLoop() {
    std::unique_lock<std::mutex> lock(event_mutex_);
    for (;;) {
        event_wake_.wait(lock,
                         [this] { return closing_ || (want_link_ && (contact_callback_ || analog_callback_)); });
        if (closing_) return;
        // Cleared before subscribing, not after: a Reached() that comes in meanwhile sets it again
        // and is not lost. The mutex is then released because Subscribe() may block and Lost()
        // locks it.
        want_link_ = false;
        lock.unlock();
        LocalSocket link;
        const bool subscribed = Subscribe(link);
        lock.lock();
        // A failed attempt is not repeated by itself: the thread sleeps until a call has connected
        // anew, so an absent simulator costs no retry loop.
        if (!subscribed) continue;
        listening_ = true;
        lock.unlock();
        Listen(link);
        lock.lock();
        listening_ = false;
    }
}

bool SocketBoard::Subscribe(LocalSocket& link) {
    const auto deadline = LocalSocket::Clock::now() + call_deadline_;
    Message request;
    request.op = Protocol::kSubscribe;
    Message reply;
    int error = 0;
    if (!link.Create() || !link.Connect(path_, deadline)) {
        Lost("events", link.Error());
        return false;
    }
    if (!Protocol::Send(link, request, deadline, &error) || !Protocol::Receive(link, &reply, deadline, &error) ||
        reply.op != Protocol::kSubscribe) {
        Lost("events", error == 0 ? Protocol::kErrorProtocol : error);
        return false;
    }
    return true;
}

void SocketBoard::Listen(LocalSocket& link) {
    for (;;) {
        // Sleeps until the simulator writes, goes away (the socket reads as
        // closed) or this object closes.
        pollfd fds[2] = {{link.Fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            Lost("events", errno);
            return;
        }
        if (fds[1].revents != 0) return;
        Message event;
        int error = 0;
        // The deadline starts once something is readable, so a quiet link never times out, while a
        // message that stops halfway ends it.
        if (!Protocol::Receive(link, &event, LocalSocket::Clock::now() + call_deadline_, &error)) {
            Lost("events", error);
            return;
        }
        if (event.op != Protocol::kContactEvent && event.op != Protocol::kAnalogEvent) {
            Lost("events", Protocol::kErrorProtocol);
            return;
        }
        Deliver(event);
    }
}

void SocketBoard::Deliver(const Message& event) {
    std::unique_lock<std::mutex> lock(event_mutex_);
    std::function<int(int)> callback;
    if (event.op == Protocol::kContactEvent) {
        callback = contact_callback_;
    } else {
        callback = analog_callback_;
    }
    if (!callback) return;
    // Set in the same hold of the mutex that copied the callback: RemoveCallback() either clears
    // it before the copy or finds the flag and waits. The copy runs unlocked, so a callback may
    // set or remove callbacks itself.
    in_callback_ = true;
    lock.unlock();
    callback(event.a);
    lock.lock();
    in_callback_ = false;
    idle_.notify_all();
}

}  // namespace orvf
