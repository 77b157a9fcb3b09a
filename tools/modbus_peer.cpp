// modbus_peer: an independent Modbus server for the tests, built on libmodbus
// and on nothing of the daemon.
//
//   modbus_peer rtu PTY SLAVE   RTU server on the pseudo-terminal PTY
//   modbus_peer tcp SLAVE       TCP server on 127.0.0.1, on a free port
//
// It prints "ready" (RTU) or "port N" (TCP) on a line of its own once it
// serves, and serves until it is ended by a signal. Holding register i holds
// 0x0100 + i and input register i 0x1000 + i (i from 0 to 99); written
// registers keep what was written. Addresses outside them are answered with
// exception replies, as libmodbus does.

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRegisters = 100;

modbus_mapping_t* MakeMapping() {
    modbus_mapping_t* mapping = modbus_mapping_new(kRegisters, kRegisters, kRegisters, kRegisters);
    if (mapping == nullptr) return nullptr;
    for (int i = 0; i < kRegisters; ++i) {
        mapping->tab_registers[i] = static_cast<uint16_t>(0x0100 + i);
        mapping->tab_input_registers[i] = static_cast<uint16_t>(0x1000 + i);
    }
    return mapping;
}

void Serve(modbus_t* ctx, modbus_mapping_t* mapping) {
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        const int rc = modbus_receive(ctx, query);
        if (rc > 0) {
            modbus_reply(ctx, query, rc, mapping);
        } else if (rc == -1 && errno != EMBBADCRC && errno != EMBBADDATA && errno != ETIMEDOUT) {
            return;  // connection closed
        }
    }
}

int RunRtu(const char* pty, int slave) {
    modbus_t* ctx = modbus_new_rtu(pty, 19200, 'N', 8, 1);
    modbus_mapping_t* mapping = MakeMapping();
    if (ctx == nullptr || mapping == nullptr || modbus_set_slave(ctx, slave) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "rtu start failed: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) Serve(ctx, mapping);
}

int RunTcp(int slave) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* mapping = MakeMapping();
    if (ctx == nullptr || mapping == nullptr || modbus_set_slave(ctx, slave) != 0) return 1;
    int server = modbus_tcp_listen(ctx, 1);
    if (server < 0) {
        std::fprintf(stderr, "tcp listen failed: %s\n", modbus_strerror(errno));
        return 1;
    }
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(server, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 1;
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        if (modbus_tcp_accept(ctx, &server) < 0) return 1;
        Serve(ctx, mapping);
        modbus_close(ctx);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "rtu") == 0) return RunRtu(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "tcp") == 0) return RunTcp(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: modbus_peer rtu PTY SLAVE | modbus_peer tcp SLAVE\n");
    return 2;
}
