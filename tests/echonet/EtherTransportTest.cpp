/*
 * Runs the UDP transport over real sockets on the loopback interface. Each test fills an
 * ether_socket record, opens it, sends and receives through it and closes it, with ports the
 * kernel has just reported as free. Receiving is preceded by a poll with a time limit, so a lost
 * datagram ends in a failed or skipped test and not in a wait without end. What the stack prints
 * is captured, both to check its messages and to explain a failure.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "echonet/EchonetStackTestSupport.h"
#include "echonet/stack/EtherTransport.h"

namespace orvf {
namespace {

// A UDP port nobody uses at the moment.
std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, which makes the kernel choose a free one; getsockname then tells
    // which. The socket is closed before the return so that ether_open can bind the same port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A timeout (0) and an error (-1) both count as not readable.
bool Readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
}

// Joined and sending on the loopback interface only: nothing leaves the machine.
ether_socket LoopbackSocket(std::uint16_t port) {
    ether_socket s;
    s.port = port;
    // The interface address is in network byte order, while port above is in host order.
    s.mcast_if = htonl(INADDR_LOOPBACK);
    return s;
}

TEST(EtherTransport, AnOpenRecordIsRefused) {
    test::StackPrintCapture capture;
    ether_socket s;
    // Just a number that marks the record as open; no such socket is made here. The refused call
    // must leave the record as it was.
    s.sock = 5;
    EXPECT_EQ(ether_open(&s), -1);
    EXPECT_EQ(s.sock, 5);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(capture.Printed(), "ether_open: already opend. (5)\n");
    EXPECT_EQ(ether_open(nullptr), -1);
    EXPECT_EQ(ether_close(nullptr), -1);
    ether_socket closed;
    // Closing a record that was never opened is no error, unlike closing a null pointer.
    EXPECT_EQ(ether_close(&closed), 0);
}

TEST(EtherTransport, UnicastOverLoopbackAndOversizeDatagramsDropped) {
    test::StackPrintCapture capture;
    ether_socket a = LoopbackSocket(FreePort());
    ether_socket b = LoopbackSocket(FreePort());
    ASSERT_EQ(ether_open(&a), 0) << capture.Printed();
    ASSERT_EQ(ether_open(&b), 0) << capture.Printed();
    EXPECT_GT(a.sock, 0);
    const auto frame = test::Bytes("1081 0001 0ef001 027d01 62 01 e2 00");
    ASSERT_EQ(ether_send(&a, frame.data(), static_cast<std::int16_t>(frame.size()), "127.0.0.1", b.port),
              static_cast<int>(frame.size()));
    ASSERT_TRUE(Readable(b.sock, 5000));
    std::uint8_t buffer[2048];
    ASSERT_EQ(ether_recv(&b, buffer, sizeof buffer), static_cast<int>(frame.size()));
    EXPECT_EQ(test::Hex(buffer, frame.size()), test::Hex(frame));
    // Receiving also fills in the sender, with its port in network byte order.
    EXPECT_EQ(ntohs(b.from.sin_port), a.port);

    // A datagram longer than the buffer is seen whole and dropped, not cut.
    std::vector<std::uint8_t> big(100, 0x10);
    // Both datagrams are queued before the first read: 100 bytes, then the 14-byte frame. With
    // room for 50, the first read gives -1 and uses up the long datagram whole, so the second read
    // gets the frame and not the remaining bytes.
    ASSERT_EQ(ether_send(&a, big.data(), 100, "127.0.0.1", b.port), 100);
    ASSERT_EQ(ether_send(&a, frame.data(), static_cast<std::int16_t>(frame.size()), "127.0.0.1", b.port),
              static_cast<int>(frame.size()));
    ASSERT_TRUE(Readable(b.sock, 5000));
    EXPECT_EQ(ether_recv(&b, buffer, 50), -1);
    EXPECT_NE(capture.Printed().find("ether_recv: datagram too long. [size=50] (100)\n"), std::string::npos);
    ASSERT_TRUE(Readable(b.sock, 5000));
    EXPECT_EQ(ether_recv(&b, buffer, 50), static_cast<int>(frame.size()));

    EXPECT_EQ(ether_send(&a, nullptr, 1, "127.0.0.1", b.port), -1);
    EXPECT_EQ(ether_close(&a), 0);
    // The record no longer holds the number of a closed descriptor.
    EXPECT_EQ(a.sock, -1);
    EXPECT_EQ(ether_close(&b), 0);
}

// The group as default destination, looped back on the loopback interface.
TEST(EtherTransport, MulticastLoopedBackOnLoopback) {
    test::StackPrintCapture capture;
    ether_socket s = LoopbackSocket(FreePort());
    ASSERT_EQ(ether_open(&s), 0) << capture.Printed();
    const auto frame = test::Bytes("1081 0002 0ef001 0ef001 62 01 d6 00");
    const int sent = ether_send(&s, frame.data(), static_cast<std::int16_t>(frame.size()), nullptr, s.port);
    // Whether multicast loops back depends on the machine's network setup, so its absence skips
    // the test. The socket is closed first because GTEST_SKIP returns at once.
    if (sent < 0 || !Readable(s.sock, 2000)) {
        ether_close(&s);
        GTEST_SKIP() << "multicast on the loopback interface does not loop back here: " << capture.Printed();
    }
    std::uint8_t buffer[2048];
    EXPECT_EQ(ether_recv(&s, buffer, sizeof buffer), static_cast<int>(frame.size()));
    ether_close(&s);
}

TEST(EtherTransport, PortZeroBindsTheEchonetPort) {
    test::StackPrintCapture capture;
    ether_socket s = LoopbackSocket(0);
    // The port is fixed, so another program may already hold it; that says nothing about the
    // transport.
    if (ether_open(&s) != 0) GTEST_SKIP() << "port 3610 is taken here: " << capture.Printed();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // The kernel is asked for the port really bound, since the record was filled in with 0.
    ASSERT_EQ(::getsockname(s.sock, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(ntohs(address.sin_port), kEchonetPort);
    ether_close(&s);
}

}  // namespace
}  // namespace orvf
