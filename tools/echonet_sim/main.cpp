// echonet_sim: one simulated ECHONET Lite node on UDP port 3610 (joined to
// 224.0.23.0), for trying the daemon's ECHONET side in a network namespace.
//   echonet_sim ADDRESS OBJECT_FILE
// ADDRESS is the node's own address (what its answers claim as sender).
// Faults are switched at run time by lines on standard input, e.g.
// "late_ms 600", "extra_instances 90", "chatter_per_s 50" (see EchonetSimulator.h).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "EchonetSimulator.h"

// Runs everything on one thread: a poll loop serves the socket, the command lines and the chatter
// timer in turn. The exit code is 2 for bad arguments or a bad object file and 1 when the socket
// cannot be set up; after that the loop runs until the process is ended.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: echonet_sim ADDRESS OBJECT_FILE\n");
        return 2;
    }
    orvf::sim::EchonetSimulator sim(argv[1]);
    std::string error;
    if (!sim.LoadFile(argv[2], &error)) {
        std::fprintf(stderr, "echonet_sim: bad object line: %s\n", error.c_str());
        return 2;
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(3610);
    // Binding to the node's own address would keep out datagrams sent to the multicast group on
    // Linux, so the socket takes any address.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq group{};
    group.imr_multiaddr.s_addr = inet_addr("224.0.23.0");
    group.imr_interface.s_addr = inet_addr(argv[1]);
    if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
        std::perror("echonet_sim: socket");
        return 1;
    }
    in_addr interface_address{};
    // Sends the chatter out through the interface of ADDRESS, not the one the default route would
    // pick.
    interface_address.s_addr = inet_addr(argv[1]);
    ::setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &interface_address, sizeof interface_address);
    std::printf("echonet_sim: ready on %s\n", argv[1]);
    // Output to a pipe is buffered, so without the flush a script waiting for this line would not
    // see it.
    std::fflush(stdout);
    auto next_chatter = std::chrono::steady_clock::now();
    bool input_open = true;
    for (;;) {
        const int rate = sim.Faults().chatter_per_s;
        // -1 waits without limit, so with chatter off the process sleeps until input arrives.
        int timeout = -1;
        if (rate > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_chatter -
                                                                                     std::chrono::steady_clock::now());
            // A deadline already past becomes 0, since poll takes a negative timeout as no limit.
            timeout = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        // poll skips a negative descriptor. Without this, an ended standard input would stay
        // readable and the loop would spin.
        pollfd fds[2] = {{sock, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) continue;
        if (fds[1].revents) {
            std::string line;
            if (!std::getline(std::cin, line)) {
                input_open = false;
            } else {
                std::printf("echonet_sim: %s %s\n", line.c_str(), sim.Command(line) ? "ok" : "refused");
                std::fflush(stdout);
            }
        }
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            const ssize_t got = ::recvfrom(sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                           &from_length);
            if (got > 0) {
                for (const auto& answer : sim.Answer(std::vector<std::uint8_t>(buffer, buffer + got))) {
                    // The wait blocks the whole loop and applies to each datagram: with late_ms
                    // 600 two pages leave after about 600 and 1200 ms.
                    if (answer.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay_ms));
                    ::sendto(sock, answer.data.data(), answer.data.size(), 0, reinterpret_cast<sockaddr*>(&from),
                             from_length);
                }
            }
        }
        if (rate > 0 && std::chrono::steady_clock::now() >= next_chatter) {
            const auto chatter = sim.Chatter();
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(3610);
            to.sin_addr.s_addr = inet_addr("224.0.23.0");
            ::sendto(sock, chatter.data(), chatter.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            // The deadline moves by a fixed step and not from the current time, so a late pass
            // does not lower the average rate. A rate of 50 gives steps of 20 ms.
            next_chatter += std::chrono::milliseconds(1000 / rate);
        }
    }
}
