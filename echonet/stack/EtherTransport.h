#pragma once
// The UDP transport of the stack: one IPv4 datagram socket bound to the
// ECHONET Lite port and joined to its multicast group.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace orvf {

constexpr std::uint16_t kEchonetPort = 3610;
constexpr const char* kEchonetGroup = "224.0.23.0";

struct ether_socket {
    std::int32_t sock = -1;      // > 0 while open
    std::int32_t type = 0;       // 0: datagram
    std::uint32_t mode = 0;      // stream sockets only: 1 = client, no bind
    std::uint16_t port = 0;      // 0: 3610
    std::uint32_t mcast_if = 0;  // interface address (network order); 0: the system's choice
    sockaddr_in from{};          // sender of the last datagram received
    const char* group = nullptr;  // none: 224.0.23.0
};

int ether_open(ether_socket* socket);
int ether_close(ether_socket* socket);
// Result: bytes sent, -1 when nothing could be sent.
int ether_send(ether_socket* socket, const std::uint8_t* data, std::int16_t length, const char* address,
               std::uint16_t port);
// Result: the datagram's length; -1 on failure and for a datagram longer than
// size (it is dropped, not cut).
int ether_recv(ether_socket* socket, std::uint8_t* buffer, std::int16_t size);

}  // namespace orvf
