/*
 * Runs one epoll thread that accepts connections, holds them as guests and hands them to the
 * server's accept loop once their request can be read. A guest moves from AcceptAll into guests_,
 * is looked at by Examine whenever data arrives, and ends either in ready_ or in Leave. Only
 * ready_ and woken_ are shared with the accept loop, under ready_mutex_; guests_ belongs to the
 * room's thread and needs no lock. Open must run before the server polls, and Wake before the
 * server is stopped.
 */
#include "command/HttpListenSocketImpl.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/Socket.h>
#include <Poco/String.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "command/HttpClientCounts.h"
#include "command/HttpRequestGuard.h"
#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const char kTag[] = "LSvr";
// Longest request head taken; Poco's own limits allow far more than any of
// our pages or commands needs.
constexpr std::size_t kMaxHead = 32 * 1024;
// How long accepting pauses when the process is out of descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};

using Clock = HttpClientSocketImpl::Clock;

// Just past the blank line that ends the head; npos while it has not come.
std::size_t HeadEnd(std::string_view text) {
    // Both line endings are taken, and the earlier blank line wins, so that a later one inside the
    // body is not mistaken for the end. "GET / HTTP/1.1" with a CRLF blank line has crlf at 14 and
    // gives 18.
    const std::size_t crlf = text.find("\r\n\r\n");
    const std::size_t lf = text.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::string_view::npos;
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return crlf + 4;
    return lf + 2;
}

// How the head says its body is framed.
struct Framing {
    // The status that refuses the request (0: none): two lengths, a length
    // that is not a plain number, a length with a transfer coding (400),
    // a coding other than chunked (501). Another reader of the same bytes
    // could split such a body otherwise.
    int refusal = 0;
    const char* reason = "";
    // Stays 0 without a length header, so such a request counts as complete with its head.
    std::size_t length = 0;
    bool chunked = false;
    // The client waits for "100 Continue" before it sends the body.
    bool expect = false;
};

Framing FramingOf(std::string_view head) {
    Framing framing;
    int lengths = 0;
    int codings = 0;
    // Starting at the first line feed skips the request line. The carriage return left at the end
    // of each header line goes with the trim of the value.
    std::size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t end = head.find('\n', at + 1);
        std::string line(head.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
        at = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = Poco::toLower(Poco::trim(line.substr(0, colon)));
        const std::string value = Poco::trim(line.substr(colon + 1));
        if (name == "content-length") {
            ++lengths;
            // Eighteen digits always fit 64 bits, so stoull below cannot overflow. A sign, a space
            // inside or a list such as "5, 5" is no plain number.
            const bool digits = !value.empty() && value.size() <= 18 &&
                                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits) lengths = 2;  // refused below like a second length
            framing.length = digits ? std::stoull(value) : 0;
        } else if (name == "transfer-encoding") {
            ++codings;
            // The whole value must be "chunked"; "gzip, chunked" leaves this false and is refused
            // with 501 below.
            framing.chunked = Poco::icompare(value, "chunked") == 0;
        } else if (name == "expect") {
            framing.expect = true;
        }
    }
    // Tested before the codings, so a length together with an unknown coding gives 400, not 501.
    if (lengths > 1 || (lengths == 1 && codings > 0)) {
        framing.refusal = 400;
        framing.reason = "Bad Request";
    } else if (codings > 1 || (codings == 1 && !framing.chunked)) {
        framing.refusal = 501;
        framing.reason = "Not Implemented";
    }
    return framing;
}

}  // namespace

HttpListenSocketImpl::HttpListenSocketImpl(const HttpConnectionLimits& limits, std::shared_ptr<HttpClientCounts> counts)
    : limits_(limits), counts_(std::move(counts)) {}

// The thread is joined before guests_ is touched, since it alone uses the map until then, and the
// descriptors are closed last because the thread waits on them. When Open was not called or threw,
// there is no thread to join and only the open descriptors are closed.
HttpListenSocketImpl::~HttpListenSocketImpl() {
    if (thread_.joinable()) {
        // Set before the wake-up, so that the thread sees it when epoll_wait returns; without the
        // wake-up an empty room would sleep on with no time-out.
        stopping_.store(true);
        const std::uint64_t one = 1;
        (void)::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    guests_.clear();
    {
        std::lock_guard<std::mutex> lock(ready_mutex_);
        ready_.clear();
    }
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void HttpListenSocketImpl::Open(const Poco::Net::SocketAddress& address, int backlog) {
    bind(address, true, false);
    listen(backlog);
    // Only the room accepts, and it accepts until none is left.
    setBlocking(false);
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The destructor closes whichever of the two was opened.
    if (epoll_fd_ < 0 || wake_fd_ < 0) throw Poco::Net::NetException("waiting room not opened", errno);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_fd_;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &event);
    event.data.fd = sockfd();
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, sockfd(), &event);
    // Started last, because Run uses both descriptors and the listening socket from its first
    // round.
    thread_ = std::thread([this] { Run(); });
}

// For reading, the time-out is ignored: the wait ends only with a ready connection or after Wake.
// woken_ is not reset, so later calls return at once, still true as long as connections are
// queued.
bool HttpListenSocketImpl::poll(const Poco::Timespan& timeout, int mode) {
    if ((mode & Poco::Net::Socket::SELECT_READ) == 0) return Poco::Net::ServerSocketImpl::poll(timeout, mode);
    std::unique_lock<std::mutex> lock(ready_mutex_);
    ready_cv_.wait(lock, [this] { return !ready_.empty() || woken_; });
    return !ready_.empty();
}

void HttpListenSocketImpl::Wake() {
    {
        std::lock_guard<std::mutex> lock(ready_mutex_);
        // Changed under the mutex, or a poll that has just tested the condition but does not sleep
        // yet would miss the notification.
        woken_ = true;
    }
    ready_cv_.notify_all();
}

// Expects a poll that returned true before it; with an empty queue it throws rather than waits.
Poco::Net::SocketImpl* HttpListenSocketImpl::acceptConnection(Poco::Net::SocketAddress& client) {
    std::lock_guard<std::mutex> lock(ready_mutex_);
    if (ready_.empty()) throw Poco::Net::NetException("no connection ready");
    // The copy shares the connection with the queue's entry, so removing that entry does not close
    // it.
    Poco::Net::StreamSocket socket = ready_.front();
    ready_.pop_front();
    client = socket.peerAddress();
    // The caller's socket takes this reference; ours goes with `socket`.
    Poco::Net::SocketImpl* impl = socket.impl();
    impl->duplicate();
    return impl;
}

// Reads an atomic copy of the size of guests_, since other threads must not touch the map itself.
std::size_t HttpListenSocketImpl::Waiting() const { return waiting_.load(); }

void HttpListenSocketImpl::Run() {
    std::vector<epoll_event> events(64);
    while (!stopping_.load()) {
        // An interrupted wait returns -1; the loop over the events is then skipped and the
        // deadlines are still checked.
        const int count = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), NextTimeout());
        for (int i = 0; i < count; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == wake_fd_) {
                // Resets the event counter; the descriptor is level-triggered and would otherwise
                // be reported again at once.
                std::uint64_t value = 0;
                (void)::read(wake_fd_, &value, sizeof value);
            } else if (fd == sockfd()) {
                AcceptAll();
            } else {
                Examine(fd, (events[static_cast<std::size_t>(i)].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
            }
        }
        // After the events, so that a request that arrived in the same round as its deadline is
        // still taken.
        ExpireGuests();
        if (accept_paused_ && Clock::now() >= accept_resume_) {
            accept_paused_ = false;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = sockfd();
            ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, sockfd(), &event);
        }
    }
}

// The earliest head deadline of the guests or the end of an accept pause, whichever comes first.
// The extra millisecond makes up for the truncation: 2.4 ms left gives 3, so the thread does not
// wake just too early and spin. What is overdue gives 0 or 1, and 60 s is the longest wait.
int HttpListenSocketImpl::NextTimeout() const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& guest : guests_) next = std::min(next, guest.second.accepted + limits_.head_timeout);
    if (accept_paused_) next = std::min(next, accept_resume_);
    if (next == Clock::time_point::max()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
}

void HttpListenSocketImpl::AcceptAll() {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(sockfd(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern one call or one connection that has already gone, not the listening
            // socket, so accepting goes on.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // What waits in the backlog stays there until descriptors free.
                LoggerLog::Error(kTag, "HTTP accept paused [" + std::string(std::strerror(errno)) + "]");
                accept_paused_ = true;
                accept_resume_ = Clock::now() + kAcceptPause;
                // An empty event mask keeps the socket registered but silent. Being
                // level-triggered, it would otherwise wake the thread without pause while
                // connections stay in the backlog. Run restores EPOLLIN after the pause.
                epoll_event event{};
                event.data.fd = sockfd();
                ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, sockfd(), &event);
            }
            return;
        }
        const Poco::Net::SocketAddress peer(reinterpret_cast<const sockaddr*>(&address), length);
        // An IPv4 client that arrives as a mapped IPv6 address counts under the same key as its
        // plain address.
        const std::string client = HttpRequestGuard::PlainAddress(peer.host()).toString();
        // The room is tested first, because Admit counts the connection when it returns true. In
        // the other order a connection refused for a full room would stay counted, as no socket
        // object exists yet to release it.
        if (guests_.size() >= limits_.max_waiting || !counts_->Admit(client, limits_.max_per_client)) {
            HttpClientSocketImpl::Refuse(fd, 503, "Service Unavailable");
            ::close(fd);
            continue;
        }
        // From here the socket object owns both the descriptor and the count, so dropping the last
        // reference closes the one and releases the other.
        auto* impl = new HttpClientSocketImpl(fd, counts_, client);
        Guest guest{Poco::Net::StreamSocket(impl), impl, Clock::now()};
        epoll_event event{};
        // Edge-triggered: the data a guest has sent stays in the kernel, and
        // the room hears of it again only when more arrives.
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        event.data.fd = fd;
        if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) continue;  // closed with `guest`
        guests_.emplace(fd, std::move(guest));
        waiting_.store(guests_.size());
    }
}

// Peeks at the data without taking it, so the server thread later reads the request from its first
// byte. Each call parses from the start again, and nothing is remembered between calls.
void HttpListenSocketImpl::Examine(int fd, bool hung_up) {
    const auto found = guests_.find(fd);
    if (found == guests_.end()) return;
    // By default 32 + 16 = 48 KiB, enough for the longest head with the largest body that is
    // waited for.
    peek_.resize(kMaxHead + limits_.early_body);
    const ssize_t got = ::recv(fd, peek_.data(), peek_.size(), MSG_PEEK | MSG_DONTWAIT);
    // Nothing to read yet. After a hang-up nothing more can come either, so that case falls
    // through to Leave.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !hung_up) return;
    if (got <= 0) {
        Leave(fd);
        return;
    }
    const std::string_view text(peek_.data(), static_cast<std::size_t>(got));
    // Only the first 32 KiB are searched, so a blank line beyond them does not save a head that is
    // too long.
    const std::size_t head = HeadEnd(text.substr(0, std::min(text.size(), kMaxHead)));
    if (head == std::string_view::npos) {
        if (text.size() >= kMaxHead) {
            HttpClientSocketImpl::Refuse(fd, 431, "Request Header Fields Too Large");
            Leave(fd);
        } else if (hung_up) {
            Leave(fd);  // the rest will never come
        }
        return;
    }
    const Framing framing = FramingOf(text.substr(0, head));
    if (framing.refusal != 0) {
        HttpClientSocketImpl::Refuse(fd, framing.refusal, framing.reason);
        Leave(fd);
        return;
    }
    // A small body is waited for with the head; a larger one (or chunked) is
    // read by a server thread with its own limits.
    const bool early = !framing.chunked && !framing.expect && framing.length <= limits_.early_body;
    // A head of 200 bytes with a length of 1000 stays until 1200 bytes can be peeked. After a
    // hang-up the request is passed on as it is, with its body cut short.
    if (early && text.size() < head + framing.length && !hung_up) return;

    // Out of epoll and the map before it is queued, so the room neither examines nor expires a
    // connection that a server thread is reading.
    Guest guest = std::move(found->second);
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    guests_.erase(found);
    waiting_.store(guests_.size());
    // Counted from acceptance, so time spent in the room is part of it: with 60 s, a head that
    // took 9 s leaves 51 s. It must be set before the push, after which a server thread may read
    // at once.
    guest.impl->SetReadDeadline(guest.accepted + limits_.request_timeout);
    {
        std::lock_guard<std::mutex> lock(ready_mutex_);
        ready_.push_back(guest.socket);
    }
    ready_cv_.notify_one();
}

// Covers guests with an unfinished head and those whose small body is still incomplete.
void HttpListenSocketImpl::ExpireGuests() {
    const Clock::time_point now = Clock::now();
    // Collected first, because Leave erases from guests_ and would invalidate the iterator of the
    // loop.
    std::vector<int> late;
    for (const auto& guest : guests_) {
        if (guest.second.accepted + limits_.head_timeout <= now) late.push_back(guest.first);
    }
    for (const int fd : late) {
        HttpClientSocketImpl::Refuse(fd, 408, "Request Timeout");
        Leave(fd);
    }
}

void HttpListenSocketImpl::Leave(int fd) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    guests_.erase(fd);  // closes the connection and releases its client's count
    waiting_.store(guests_.size());
}

}  // namespace orvf
