/*
 * Gives the upper layer a datagram socket with deadlines by wrapping one ether_socket and turning
 * its results into the transport's own codes. Open must succeed before Send or Receive, since the
 * descriptor in socket_ is what they share.
 */
#include "echonet/UdpEchonetTransport.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>

namespace orvf {

UdpEchonetTransport::~UdpEchonetTransport() {
    // Covers an owner that did not call Close; after Close sock is -1, so nothing is closed twice.
    if (socket_.sock > 0) ether_close(&socket_);
}

bool UdpEchonetTransport::Open() {
    socket_ = ether_socket{};
    socket_.port = kEchonetPort;
    return ether_open(&socket_) == 0;
}

bool UdpEchonetTransport::Close() {
    if (socket_.sock <= 0) return true;
    return ether_close(&socket_) == 0;
}

int UdpEchonetTransport::Send(const std::uint8_t* data, std::size_t length, const std::string& address,
                              std::uint16_t port) {
    // ether_send takes a signed 16-bit length, so a larger one is refused before the cast could
    // change it.
    if (length > 0x7FFF) return -1;
    const int sent = ether_send(&socket_, data, static_cast<std::int16_t>(length), address.c_str(), port);
    return sent < 0 ? -1 : sent;
}

int UdpEchonetTransport::Receive(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline,
                                 std::string* from) {
    for (;;) {
        // Taken anew on each turn, so signals and dropped datagrams do not restart the wait. Less
        // than a millisecond left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return -2;
        pollfd entry{socket_.sock, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) return -2;
        const int got = ether_recv(&socket_, buffer, static_cast<std::int16_t>(capacity > 0x7FFF ? 0x7FFF : capacity));
        // A datagram too long for the buffer is dropped by the socket layer; wait on.
        if (got < 0) continue;
        if (from) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &socket_.from.sin_addr, text, sizeof text);
            *from = text;
        }
        return got;
    }
}

}  // namespace orvf
