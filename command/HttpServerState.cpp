#include "command/HttpServerState.h"

namespace orvf {

HttpServerState::HttpServerState(const HttpRequestGuard& guard, std::size_t max_body_size)
    : guard_(guard), max_body_size_(max_body_size) {}

HttpServerState::~HttpServerState() = default;

void HttpServerState::BeginRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++active_;
}

void HttpServerState::EndRequest() {
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle = --active_ == 0;
    }
    if (idle) idle_.notify_all();
}

bool HttpServerState::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return active_ == 0; });
}

}  // namespace orvf
