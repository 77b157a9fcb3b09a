#pragma once
// What the host layer needs of the network for one exchange: a socket opened
// for the exchange, datagrams sent to an address, datagrams received with the
// sender's address before a deadline. The daemon uses the stack's UDP socket;
// the tests put a scripted peer in its place.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvf {

class EchonetTransport {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~EchonetTransport() = default;
    // Whether the socket is ready.
    virtual bool Open() = 0;
    // Whether it closed cleanly. Called once after every successful Open.
    virtual bool Close() = 0;
    // Bytes sent, -1 when nothing could be sent.
    virtual int Send(const std::uint8_t* data, std::size_t length, const std::string& address,
                     std::uint16_t port) = 0;
    // The length of the next datagram (sender in `from`), -2 when none arrived
    // before the deadline, -1 on a failure.
    virtual int Receive(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline,
                        std::string* from) = 0;
};

}  // namespace orvf
