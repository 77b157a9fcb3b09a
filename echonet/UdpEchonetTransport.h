#pragma once
// The real transport: the stack's datagram socket on port 3610, joined to the
// ECHONET Lite multicast group.

#include "echonet/EchonetTransport.h"
#include "echonet/stack/EtherTransport.h"

namespace orvf {

class UdpEchonetTransport : public EchonetTransport {
public:
    UdpEchonetTransport() = default;
    ~UdpEchonetTransport() override;
    UdpEchonetTransport(const UdpEchonetTransport&) = delete;
    UdpEchonetTransport& operator=(const UdpEchonetTransport&) = delete;

    bool Open() override;
    bool Close() override;
    int Send(const std::uint8_t* data, std::size_t length, const std::string& address, std::uint16_t port) override;
    int Receive(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline, std::string* from) override;

private:
    ether_socket socket_{};
};

}  // namespace orvf
