#pragma once

#include <chrono>
#include <cstddef>

namespace orvf {

// How long and how many: what keeps slow or numerous clients of the local
// HTTP server from holding it. Tests shorten the times.
struct HttpConnectionLimits {
    // From acceptance until the request head (and a small body) has
    // arrived; until then a connection only waits, holding no thread.
    std::chrono::milliseconds head_timeout{std::chrono::seconds(10)};
    // From acceptance until the whole request (head and body) has been read.
    std::chrono::milliseconds request_timeout{std::chrono::seconds(60)};
    // For writing the whole reply.
    std::chrono::milliseconds write_timeout{std::chrono::seconds(60)};
    // Connections one client address may have open at a time.
    std::size_t max_per_client = 8;
    // Connections waiting for their request head at a time.
    std::size_t max_waiting = 256;
    // Largest body that is waited for with the head; larger bodies (and
    // chunked ones) are read by a server thread.
    std::size_t early_body = 16 * 1024;
    // Server threads reading such larger bodies at a time.
    std::size_t max_large_bodies = 4;
    // Complete requests queued for a server thread; more are refused.
    int max_queued = 64;
};

}  // namespace orvf
