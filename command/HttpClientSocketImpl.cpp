/*
 * Puts absolute deadlines on a Poco stream socket by polling the descriptor before each read and
 * write. The deadlines are atomics, so they can be set from another thread than the one that reads
 * or writes. The socket also carries its client's count, which its destructor gives back, so the
 * count lasts as long as the last reference to the socket.
 */
#include "command/HttpClientSocketImpl.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/StreamSocket.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "command/HttpClientCounts.h"

namespace orvf {

namespace {

std::int64_t Ticks(HttpClientSocketImpl::Clock::time_point point) { return point.time_since_epoch().count(); }

}  // namespace

HttpClientSocketImpl::HttpClientSocketImpl(poco_socket_t fd, std::shared_ptr<HttpClientCounts> counts,
                                           const std::string& client)
    : Poco::Net::StreamSocketImpl(fd), counts_(std::move(counts)), client_(client) {}

HttpClientSocketImpl::~HttpClientSocketImpl() {
    if (counts_) counts_->Release(client_);
}

void HttpClientSocketImpl::SetReadDeadline(Clock::time_point deadline) { read_deadline_.store(Ticks(deadline)); }

void HttpClientSocketImpl::SetWriteDeadline(Clock::time_point deadline) { write_deadline_.store(Ticks(deadline)); }

bool HttpClientSocketImpl::WaitUntil(short events, std::int64_t deadline) {
    // What is there already is taken whatever the time (a request that waited
    // in the queue is not late); only waiting on the client ends.
    for (;;) {
        // Worked out anew on each round, so a signal or the cap on one poll does not extend the
        // deadline.
        const std::int64_t left = std::max<std::int64_t>(deadline - Ticks(Clock::now()), 0);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(left));
        pollfd entry{sockfd(), events, 0};
        // One millisecond more than the truncated rest, or the last fraction would spin: 1.5 ms
        // left polls for 2. At 0 left the poll only looks, and a rest above 60 s takes several
        // rounds.
        const int ready = ::poll(&entry, 1, left == 0 ? 0 : static_cast<int>(std::min<std::int64_t>(wait.count() + 1, 60000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read or write itself reports it
        if (left == 0) return false;
    }
}

int HttpClientSocketImpl::receiveBytes(void* buffer, int length, int flags) {
    const std::int64_t deadline = read_deadline_.load();
    if (deadline != 0 && !WaitUntil(POLLIN, deadline)) {
        // Set before the throw, so that whoever catches the exception can tell a late request from
        // other time-outs.
        read_expired_.store(true);
        throw Poco::TimeoutException("request not received in time");
    }
    return Poco::Net::StreamSocketImpl::receiveBytes(buffer, length, flags);
}

int HttpClientSocketImpl::sendBytes(const void* buffer, int length, int flags) {
    const std::int64_t deadline = write_deadline_.load();
    if (deadline != 0 && !WaitUntil(POLLOUT, deadline)) throw Poco::TimeoutException("reply not taken in time");
    return Poco::Net::StreamSocketImpl::sendBytes(buffer, length, flags);
}

HttpClientSocketImpl* HttpClientSocketImpl::Of(Poco::Net::HTTPServerRequest& request) {
    auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
    // The second cast also gives null when the connection is another kind of socket.
    return impl == nullptr ? nullptr : dynamic_cast<HttpClientSocketImpl*>(impl->socket().impl());
}

void HttpClientSocketImpl::Refuse(int fd, int status, const char* reason) {
    char drain[16 * 1024];
    // At most four reads of 16 KiB, so a client that keeps sending cannot hold the caller here.
    for (int i = 0; i < 4 && ::recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0; ++i) {
    }
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
}

}  // namespace orvf
