// modbus_plant_server: a plant's register maps over Modbus TCP on the
// loopback address, for pollers other than the daemon (collectd in
// bench/channel_vs_collectd.sh) to read the same values that the channel
// benchmark reads through the simulated communication daemon.
//
//   modbus_plant_server CHANNELS UNITS REGISTERS
//
// One listener per channel on a free port of 127.0.0.1, each answering unit
// ids 1..UNITS; every unit has REGISTERS holding registers from 0, register r
// of unit u on channel c holding c * 10000 + u * 100 + r (the value function
// of bench/ChannelBench.cpp). Queries for another unit id get no reply, as
// from a device that is not there. Prints "port N" per channel in channel
// order once all serve, then serves every connection from one thread until
// it is ended by a signal.

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

struct Listener {
    int channel = 0;
    modbus_t* ctx = nullptr;
    int fd = -1;
    std::vector<modbus_mapping_t*> units;  // index: unit id - 1
};

int Usage() {
    std::fprintf(stderr, "usage: modbus_plant_server CHANNELS UNITS REGISTERS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const int channels = std::atoi(argv[1]);
    const int units = std::atoi(argv[2]);
    const int registers = std::atoi(argv[3]);
    if (channels < 1 || channels > 64 || units < 1 || units > 247 || registers < 1 || registers > 10000) {
        return Usage();
    }
    std::vector<Listener> listeners(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        Listener& listener = listeners[static_cast<std::size_t>(c)];
        listener.channel = c + 1;
        listener.ctx = modbus_new_tcp("127.0.0.1", 0);
        if (listener.ctx == nullptr) return 1;
        listener.fd = modbus_tcp_listen(listener.ctx, 64);
        if (listener.fd < 0) {
            std::fprintf(stderr, "tcp listen failed: %s\n", modbus_strerror(errno));
            return 1;
        }
        for (int u = 1; u <= units; ++u) {
            modbus_mapping_t* mapping = modbus_mapping_new(0, 0, registers, 0);
            if (mapping == nullptr) return 1;
            for (int r = 0; r < registers; ++r) {
                mapping->tab_registers[r] = static_cast<std::uint16_t>(listener.channel * 10000 + u * 100 + r);
            }
            listener.units.push_back(mapping);
        }
    }
    for (const Listener& listener : listeners) {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 1;
        std::printf("port %d\n", ntohs(address.sin_port));
    }
    std::fflush(stdout);

    // Connected socket -> index of its listener.
    std::map<int, std::size_t> clients;
    std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        int highest = -1;
        for (const Listener& listener : listeners) {
            FD_SET(listener.fd, &readable);
            if (listener.fd > highest) highest = listener.fd;
        }
        for (const auto& client : clients) {
            FD_SET(client.first, &readable);
            if (client.first > highest) highest = client.first;
        }
        if (select(highest + 1, &readable, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            if (!FD_ISSET(listeners[i].fd, &readable)) continue;
            const int fd = accept(listeners[i].fd, nullptr, nullptr);
            // select's fd_set cannot hold more.
            if (fd >= FD_SETSIZE) {
                close(fd);
            } else if (fd >= 0) {
                clients[fd] = i;
            }
        }
        for (auto it = clients.begin(); it != clients.end();) {
            if (!FD_ISSET(it->first, &readable)) {
                ++it;
                continue;
            }
            Listener& listener = listeners[it->second];
            modbus_set_socket(listener.ctx, it->first);
            const int length = modbus_receive(listener.ctx, query);
            if (length > 0) {
                const int unit = query[6];
                if (unit >= 1 && unit <= static_cast<int>(listener.units.size())) {
                    modbus_reply(listener.ctx, query, length, listener.units[static_cast<std::size_t>(unit - 1)]);
                }
                ++it;
            } else if (length == -1) {
                close(it->first);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
}
