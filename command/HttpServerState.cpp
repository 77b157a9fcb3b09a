/*
 * Holds what concurrent request handlers share: a token fixed at construction, and two counters
 * guarded by one mutex. Each request is bracketed by BeginRequest and EndRequest, so WaitIdle can
 * tell when the last one has left.
 */
#include "command/HttpServerState.h"

#include <Poco/RandomStream.h>

#include <cstdio>

namespace orvf {

namespace {

// 32 random bytes as hexadecimal text.
std::string NewToken() {
    Poco::RandomInputStream random;
    std::string token;
    for (int i = 0; i < 32; ++i) {
        char hex[3];
        // The cast to unsigned char keeps each byte at two digits: 10 gives "0a". 32 bytes make 64
        // characters.
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(static_cast<unsigned char>(random.get())));
        token += hex;
    }
    return token;
}

}  // namespace

HttpServerState::HttpServerState(const HttpRequestGuard& guard, std::size_t max_body_size,
                                 const HttpConnectionLimits& limits)
    : guard_(guard), max_body_size_(max_body_size), limits_(limits), token_(NewToken()) {}

HttpServerState::~HttpServerState() = default;

bool HttpServerState::IsToken(const std::string& text) const {
    if (text.size() != token_.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Differences are gathered without leaving the loop early, so the time taken does not tell
        // where the texts part.
        difference |= static_cast<unsigned char>(text[i] ^ token_[i]);
    }
    return difference == 0;
}

bool HttpServerState::BeginLargeBody() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused caller holds no slot and must not call EndLargeBody.
    if (large_bodies_ >= limits_.max_large_bodies) return false;
    ++large_bodies_;
    return true;
}

void HttpServerState::EndLargeBody() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (large_bodies_ > 0) --large_bodies_;
}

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
    // The count is tested before waiting, so an idle server answers at once.
    return idle_.wait_for(lock, timeout, [this] { return active_ == 0; });
}

}  // namespace orvf
