#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvf {

// The connections of the local HTTP server open at a time, by client
// address: from their acceptance until their socket is gone, whether they
// wait for their request, wait in the queue or are being served. One client
// cannot take more than its share of them.
class HttpClientCounts {
public:
    HttpClientCounts();
    virtual ~HttpClientCounts();
    HttpClientCounts(const HttpClientCounts&) = delete;
    HttpClientCounts& operator=(const HttpClientCounts&) = delete;

    // Counts one more connection of the client unless it has `max` already
    // (0: no limit); whether it was counted.
    bool Admit(const std::string& client, std::size_t max);
    // One connection of the client less.
    void Release(const std::string& client);
    std::size_t Of(const std::string& client) const;
    std::size_t Total() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::size_t> counts_;
    std::size_t total_ = 0;
};

}  // namespace orvf
