#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "command/HttpConnectionLimits.h"
#include "command/HttpRequestGuard.h"

namespace orvf {

// What the request handlers of one server share: the guard, the body bound,
// the connection limits, the token of this start and the count of requests
// being served, which the server's stop waits on.
class HttpServerState {
public:
    HttpServerState(const HttpRequestGuard& guard, std::size_t max_body_size,
                    const HttpConnectionLimits& limits = HttpConnectionLimits());
    virtual ~HttpServerState();
    HttpServerState(const HttpServerState&) = delete;
    HttpServerState& operator=(const HttpServerState&) = delete;

    const HttpRequestGuard& Guard() const { return guard_; }
    std::size_t MaxBodySize() const { return max_body_size_; }
    const HttpConnectionLimits& Limits() const { return limits_; }

    // The confirmation token that the logger's own pages hand out: random,
    // new with every start of the server.
    const std::string& Token() const { return token_; }
    // Whether the text is this start's token, compared in constant time.
    bool IsToken(const std::string& text) const;

    // A body that the waiting room did not wait for is read by a server
    // thread: at most Limits().max_large_bodies at a time. False: refused.
    bool BeginLargeBody();
    void EndLargeBody();

    void BeginRequest();
    void EndRequest();
    // Waits until no request is being served or the time is up; whether
    // none is.
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    const HttpRequestGuard guard_;
    const std::size_t max_body_size_;
    const HttpConnectionLimits limits_;
    const std::string token_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t active_ = 0;
    std::size_t large_bodies_ = 0;
};

}  // namespace orvf
