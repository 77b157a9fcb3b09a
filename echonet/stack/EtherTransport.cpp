/*
 * Opens, closes, sends and receives on one IPv4 socket held in an ether_socket that the caller
 * owns. ether_open has to come first: it fills in sock, which the other calls use, and ether_close
 * puts it back to -1 so that the struct can be opened again.
 */
#include "echonet/stack/EtherTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "echonet/stack/MidCommon.h"

namespace orvf {

int ether_open(ether_socket* s) {
    if (!s) return -1;
    // A second open would lose the descriptor already held, so it is refused and the open socket
    // stays as it is.
    if (s->sock > 0) {
        MidPrint("ether_open: already opend. (%d)\n", s->sock);
        return -1;
    }
    if (s->type == 0) s->type = SOCK_DGRAM;
    const int fd = ::socket(AF_INET, s->type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        MidPrint("ether_open: socket(AF_INET) error.(%d)\n", errno);
        return -1;
    }
    const std::uint16_t port = s->port ? s->port : kEchonetPort;
    // A stream client (mode 1) skips the bind; all other sockets are bound to the port chosen
    // above.
    if (s->type == SOCK_DGRAM || s->mode != 1) {
        const int on = 1;
        // Must be set before bind, which is where the system looks at it.
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            MidPrint("ether_open: setsockopt error.");
            ::close(fd);
            return -1;
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            MidPrint("ether_open: bind error. [port=%d] (%d)\n", port, errno);
            ::close(fd);
            return -1;
        }
    }
    if (s->type == SOCK_DGRAM) {
        ip_mreq membership{};
        // The comma expression sets the interface and then joins, and it runs only when the group
        // text was a valid address.
        if (::inet_pton(AF_INET, s->group ? s->group : kEchonetGroup, &membership.imr_multiaddr) != 1 ||
            (membership.imr_interface.s_addr = s->mcast_if,
             ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)) {
            MidPrint("ether_open: setsockopt IP_ADD_MEMBERSHIP error. (%d)\n", errno);
            ::close(fd);
            return -1;
        }
        // Joining governs reception only. The interface for outgoing multicast is a separate
        // option and has to be set too when one was chosen.
        if (s->mcast_if != 0) {
            in_addr interface_address{};
            interface_address.s_addr = s->mcast_if;
            if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface_address, sizeof interface_address) != 0) {
                MidPrint("ether_open: setsockopt IP_MULTICAST_IF error. (%d)\n", errno);
                ::close(fd);
                return -1;
            }
        }
    }
    // Stored last, so a failed open leaves the struct ready for another try.
    s->sock = fd;
    return 0;
}

int ether_close(ether_socket* s) {
    if (!s) return -1;
    if (s->sock > 0) {
        ::close(s->sock);
        s->sock = -1;
    }
    return 0;
}

int ether_send(ether_socket* s, const std::uint8_t* data, std::int16_t length, const char* address,
               std::uint16_t port) {
    if (!s || !data || length < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port ? port : kEchonetPort);
    // Only a null address selects the group; an empty text is not replaced and fails in inet_pton.
    const char* destination = address ? address : (s->group ? s->group : kEchonetGroup);
    if (::inet_pton(AF_INET, destination, &to.sin_addr) != 1) {
        MidPrint("ether_send: send error. (%d)\n", EINVAL);
        return -1;
    }
    int sent = 0;
    // A length of 0 sends nothing and returns 0. An error after part of the data went out gives
    // the count so far, not -1.
    while (sent < length) {
        const ssize_t n = ::sendto(s->sock, data + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL,
                                   reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (n < 0) {
            MidPrint("ether_send: send error. (%d)\n", errno);
            return sent == 0 ? -1 : sent;
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

int ether_recv(ether_socket* s, std::uint8_t* buffer, std::int16_t size) {
    if (!s || !buffer || size <= 0) return -1;
    // recvfrom reads this as the room for the address, so it must be set before the call.
    socklen_t from_length = sizeof s->from;
    // MSG_TRUNC gives the datagram's real length, so one longer than the
    // buffer is seen and dropped instead of being read cut short.
    const ssize_t n = ::recvfrom(s->sock, buffer, static_cast<std::size_t>(size), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&s->from), &from_length);
    if (n < 0) {
        MidPrint("ether_recv: recv error. (%d)\n", errno);
        return -1;
    }
    if (n > size) {
        MidPrint("ether_recv: datagram too long. [size=%d] (%d)\n", size, static_cast<int>(n));
        return -1;
    }
    return static_cast<int>(n);
}

}  // namespace orvf
