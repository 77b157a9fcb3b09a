#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "command/HttpRequestGuard.h"

namespace orvf {

// What the request handlers of one server share: the guard, the body bound
// and the count of requests being served, which the server's stop waits on.
class HttpServerState {
public:
    HttpServerState(const HttpRequestGuard& guard, std::size_t max_body_size);
    virtual ~HttpServerState();
    HttpServerState(const HttpServerState&) = delete;
    HttpServerState& operator=(const HttpServerState&) = delete;

    const HttpRequestGuard& Guard() const { return guard_; }
    std::size_t MaxBodySize() const { return max_body_size_; }

    void BeginRequest();
    void EndRequest();
    // Waits until no request is being served or the time is up; whether
    // none is.
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    const HttpRequestGuard guard_;
    const std::size_t max_body_size_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t active_ = 0;
};

}  // namespace orvf
