#pragma once

#include <Poco/Net/StreamSocketImpl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace Poco {
namespace Net {
class HTTPServerRequest;
}  // namespace Net
}  // namespace Poco

namespace orvf {

class HttpClientCounts;

// One connection of the local HTTP server. It counts against its client's
// share (HttpClientCounts) until it is gone, and every read and write keeps
// to a deadline for the whole request and for the whole reply: a client that
// sends or reads a byte now and then cannot hold a server thread past them.
// A passed deadline throws Poco::TimeoutException, as a socket time-out
// does.
class HttpClientSocketImpl : public Poco::Net::StreamSocketImpl {
public:
    using Clock = std::chrono::steady_clock;

    // Takes the accepted descriptor; the client is already counted in
    // `counts` under `client` and is released when the socket goes.
    HttpClientSocketImpl(poco_socket_t fd, std::shared_ptr<HttpClientCounts> counts, const std::string& client);

    using Poco::Net::StreamSocketImpl::receiveBytes;
    using Poco::Net::StreamSocketImpl::sendBytes;
    int receiveBytes(void* buffer, int length, int flags = 0) override;
    int sendBytes(const void* buffer, int length, int flags = 0) override;

    // Reads end at the deadline (the request), writes at the other (the
    // reply); the time point's epoch means none.
    void SetReadDeadline(Clock::time_point deadline);
    void SetWriteDeadline(Clock::time_point deadline);
    // Whether a read ended at its deadline.
    bool ReadDeadlinePassed() const { return read_expired_.load(); }
    const std::string& Client() const { return client_; }

    // The connection a request of the server arrived on; null for a request
    // that came another way.
    static HttpClientSocketImpl* Of(Poco::Net::HTTPServerRequest& request);

    // Answers the status with an empty body and ends the sending side,
    // without waiting on the client; the caller closes the descriptor. What
    // the client sent is dropped first, so that the close does not reset the
    // answer away.
    static void Refuse(int fd, int status, const char* reason);

protected:
    ~HttpClientSocketImpl() override;

private:
    // Waits until the descriptor is ready for `events` or the deadline has
    // passed; false then.
    bool WaitUntil(short events, std::int64_t deadline);

    std::shared_ptr<HttpClientCounts> counts_;
    const std::string client_;
    // Ticks of Clock; 0: none.
    std::atomic<std::int64_t> read_deadline_{0};
    std::atomic<std::int64_t> write_deadline_{0};
    std::atomic<bool> read_expired_{false};
};

}  // namespace orvf
