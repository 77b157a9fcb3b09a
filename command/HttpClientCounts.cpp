/*
 * Keeps the number of open connections per client and in total under one mutex; an Admit that
 * returned true must be paired with one Release.
 */
#include "command/HttpClientCounts.h"

namespace orvf {

HttpClientCounts::HttpClientCounts() = default;

HttpClientCounts::~HttpClientCounts() = default;

bool HttpClientCounts::Admit(const std::string& client, std::size_t max) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t& count = counts_[client];
    // With max 8, the eighth connection finds 7 and is counted; the ninth finds 8 and is not.
    if (max != 0 && count >= max) {
        if (count == 0) counts_.erase(client);
        return false;
    }
    ++count;
    ++total_;
    return true;
}

void HttpClientCounts::Release(const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(client);
    if (it == counts_.end()) return;
    // An entry goes at zero, so the map does not grow with clients long gone.
    if (--it->second == 0) counts_.erase(it);
    --total_;
}

std::size_t HttpClientCounts::Of(const std::string& client) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(client);
    return it == counts_.end() ? 0 : it->second;
}

std::size_t HttpClientCounts::Total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

}  // namespace orvf
