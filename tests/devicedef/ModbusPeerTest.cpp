// Requests of the peer test definitions sent to libmodbus servers (RTU on a
// pseudo-terminal, TCP on 127.0.0.1), and their replies judged by our rules.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devicedef/DefinitionDevice.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Variables.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

// Runs the same reply checks against a libmodbus server over two transports. Each test starts the
// server as a child process, opens its end of the line (pseudo-terminal master or TCP socket) and
// hands an exchange function to the shared case runner. The runner builds frames from the loaded
// definition, sends them, and judges the genuine replies, then damaged copies of them. The child's
// first output line must have arrived before a frame is sent, since it tells that the server is up
// and, for TCP, on which port.
extern char** environ;

namespace orvf {
namespace {

using testing_support::DefinitionDevice;
using testing_support::FrameOf;
using testing_support::LoadTestDefinition;

// Reads until `want` bytes arrived or the peer stayed silent for the wait.
std::vector<unsigned char> ReadReply(int fd, std::size_t want, int wait_ms = 3000) {
    // The wait restarts with each chunk, so it limits silence and not the total time. A timeout, a
    // closed peer or an error gives back what came so far, and a chunk can carry more than `want`,
    // so callers compare the size themselves.
    std::vector<unsigned char> reply;
    while (reply.size() < want) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, wait_ms) <= 0) break;
        unsigned char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        reply.insert(reply.end(), chunk, chunk + n);
    }
    return reply;
}

bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    // One write may take just part of the frame, so the loop goes on from `done`. An empty frame
    // succeeds without a write.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The libmodbus peer as a child process, ended by its id.
class Peer {
public:
    // Covers a test that returns early from a failed ASSERT: the child is still ended and reaped.
    ~Peer() { Stop(); }

    // Starts the peer and answers its first output line.
    std::string Start(const std::vector<std::string>& args) {
        // An empty answer means that the pipe or the spawn failed, or that the child gave no line.
        // Call Stop() before starting again, because a second start overwrites `pid_` and the
        // first child could no longer be ended.
        int out[2];
        if (::pipe(out) != 0) return "";
        std::vector<std::string> argv_text = {ORVF_MODBUS_PEER};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `argv_text`, so that vector must be complete
        // before this loop and stay unchanged until the spawn has returned.
        for (auto& arg : argv_text) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // After a failed spawn the content of `pid_` is unspecified, so it is reset before Stop()
        // can use it. The parent's write end is already closed here; otherwise a child that died
        // early would not show as end of file on the pipe.
        if (rc != 0) {
            pid_ = -1;
            ::close(out[0]);
            return "";
        }
        std::string line;
        const std::vector<unsigned char> first = ReadUntilNewline(out[0]);
        line.assign(first.begin(), first.end());
        ::close(out[0]);
        return line;
    }

    void Stop() {
        // The guard matters beyond a second call: kill() with 0 or -1 addresses a whole group of
        // processes, not one child. The wait after the signal collects the child, so no zombie
        // stays behind.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    static std::vector<unsigned char> ReadUntilNewline(int fd) {
        std::vector<unsigned char> line;
        // The steady clock keeps the 20 seconds independent of changes to the system time. Each
        // poll waits at most one second, so the limit can be overrun by about that much; whatever
        // was read by then is returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0) continue;
            unsigned char c = 0;
            // Reading nothing means the child closed its output, which ends the wait at once
            // instead of at the deadline.
            if (::read(fd, &c, 1) != 1) break;
            if (c == '\n') break;
            line.push_back(c);
        }
        return line;
    }

    pid_t pid_ = -1;
};

class ModbusPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef ORVF_MODBUS_PEER
        GTEST_SKIP() << "built without libmodbus";
#endif
    }

    // Builds the request of the operation and checks its reply.
    std::shared_ptr<ResponseCondition> Check(DefinitionDevice& device, std::int32_t op,
                                             const std::vector<unsigned char>& reply) {
        const auto operation = device.definition->GetOperationInfo(op);
        if (!operation) return nullptr;
        return operation->CheckResponse(&device, reply.data(), static_cast<std::int32_t>(reply.size()));
    }

    std::vector<unsigned char> Request(DefinitionDevice& device, std::int32_t op) {
        return FrameOf(device.definition->GetOperationInfo(op)->CreateQueryData(&device));
    }

    TestRoot root_;
};

// Every outcome a reply can have, for one transport: `exchange` sends the
// frame and answers the peer's reply of the expected length.
template <class Exchange>
void RunCases(const std::string& file_name, std::size_t header, Exchange exchange, bool rtu) {
    // The definition must hold operations 1 to 5, as the lambdas below use the looked-up operation
    // without a null check. A failed ASSERT leaves just this function; the calling test still goes
    // on to its own cleanup.
    auto definition = LoadTestDefinition(file_name);
    ASSERT_TRUE(definition);
    DefinitionDevice device(definition, 1);
    const auto check = [&](std::int32_t op, const std::vector<unsigned char>& reply) {
        return definition->GetOperationInfo(op)->CheckResponse(&device, reply.data(),
                                                               static_cast<std::int32_t>(reply.size()));
    };
    // An RTU frame ends in a two-byte CRC, a TCP frame has none. A read reply of two registers is
    // thus 1 + 2 + 4 + 2 = 9 bytes on RTU and 7 + 2 + 4 = 13 on TCP.
    const std::size_t tail = rtu ? 2 : 0;
    const auto request = [&](std::int32_t op) { return FrameOf(definition->GetOperationInfo(op)->CreateQueryData(&device)); };

    // Reads of holding and input registers: data slice and values.
    const std::vector<unsigned char> holding = exchange(request(1), header + 2 + 4 + tail);
    ASSERT_EQ(header + 2 + 4 + tail, holding.size());
    auto outcome = check(1, holding);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->IsError());
    EXPECT_TRUE(outcome->IsDefault());
    ASSERT_EQ(4, outcome->GetDataLength());
    // This compares addresses, not contents: the data is a slice of the caller's buffer, just past
    // function code and byte count. The reply must therefore outlive every use of the outcome's
    // data.
    EXPECT_EQ(holding.data() + header + 2, outcome->GetData());
    definition->GetVariables()->ReceiveMeasurementValues(&device, outcome->GetData(), outcome->GetDataLength(),
                                                         outcome->GetStartAddress());
    const std::vector<unsigned char> input = exchange(request(2), header + 2 + 4 + tail);
    outcome = check(2, input);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->IsError());
    definition->GetVariables()->ReceiveMeasurementValues(&device, outcome->GetData(), outcome->GetDataLength(),
                                                         outcome->GetStartAddress());
    std::vector<std::string> values;
    for (const auto& value : device.values) values.push_back(value.measurement_id + "=" + std::to_string(value.value));
    // Both reads add to the same list, holding registers first. As 16-bit registers, 256 is 0x0100
    // and 4113 is 0x1011, so swapped bytes would show as 1 and 4368; 257 (0x0101) and 4112
    // (0x1010) look the same either way.
    EXPECT_EQ((std::vector<std::string>{"101100=256.000000", "101200=257.000000", "102100=4112.000000",
                                        "102200=4113.000000"}),
              values);

    // Writes answered by their echo.
    const std::vector<unsigned char> single = exchange(request(3), header + 5 + tail);
    outcome = check(3, single);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->IsError());
    // For a write the data length covers the whole frame, unlike a read, where it counts the
    // register bytes alone.
    EXPECT_EQ(static_cast<std::int32_t>(single.size()), outcome->GetDataLength());
    const std::vector<unsigned char> multiple = exchange(request(4), header + 5 + tail);
    outcome = check(4, multiple);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->IsError());
    // The written registers read back through the peer.
    const std::vector<unsigned char> after = exchange(request(1), header + 2 + 4 + tail);
    ASSERT_EQ(header + 2 + 4 + tail, after.size());

    // The peer's exception reply (illegal data address).
    const std::vector<unsigned char> exception = exchange(request(5), header + 2 + tail);
    ASSERT_EQ(header + 2 + tail, exception.size());
    // An exception reply returns the function code with its top bit set: 0x03 becomes 0x83, which
    // the log line below prints in decimal as 131. One byte with the exception code follows it.
    EXPECT_EQ(0x83, exception[header]);
    {
        LogCapture capture;
        outcome = check(5, exception);
        const std::string log = capture.Finish();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->IsFrameError());
        EXPECT_NE(std::string::npos, log.find("Exception reply. Function[131] ExceptionCode[2]")) << log;
    }

    // A reply cut short, and one whose byte count runs past its bytes.
    struct Broken {
        const char* name;
        std::vector<unsigned char> reply;
        std::string log_line;
    };
    // Cutting the tail and two data bytes leaves a byte count of 4 with 2 bytes behind it on both
    // transports, hence the same "rest[2]" in the expected line.
    std::vector<unsigned char> truncated(holding.begin(), holding.end() - static_cast<long>(tail + 2));
    std::vector<unsigned char> oversized = holding;
    // 0x40 announces 64 bytes. The bytes counted as left include the CRC, so the expected rest is
    // 6 on RTU and 4 on TCP.
    oversized[header + 1] = 0x40;
    std::vector<Broken> broken = {
        {"truncated", truncated, "Byte count over rcv dat. count[4] rest[2]"},
        {"oversized byte count", oversized, "Byte count over rcv dat. count[64] rest[" + std::to_string(4 + tail) + "]"},
    };
    if (rtu) {
        std::vector<unsigned char> bad_crc = holding;
        // One flipped bit in the last byte spoils the CRC alone; address, byte count and data stay
        // valid, so nothing but the checksum can reject this reply.
        bad_crc.back() ^= 0x01;
        broken.push_back({"bad CRC", bad_crc, "[1] Err chk not match."});
        std::vector<unsigned char> bad_echo = single;
        bad_echo.back() ^= 0x01;
        outcome = check(3, bad_echo);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->IsError()) << "a corrupted echo is no success";
    }
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        LogCapture capture;
        outcome = check(1, b.reply);
        const std::string log = capture.Finish();
        // The log is taken before the assertions, so a failure can print it. A frame error must
        // also offer no data pointer, so damaged bytes cannot be decoded as measurements.
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->IsFrameError());
        EXPECT_EQ(nullptr, outcome->GetData());
        EXPECT_NE(std::string::npos, log.find(b.log_line)) << log;
    }
    if (rtu) {
        // The same good reply from a device that answers at another address.
        DefinitionDevice other(definition, 2);
        LogCapture capture;
        outcome = definition->GetOperationInfo(1)->CheckResponse(&other, holding.data(),
                                                                  static_cast<std::int32_t>(holding.size()));
        const std::string log = capture.Finish();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->IsFrameError());
        // The first number is the address the device expects, the second the one in the reply. The
        // CRC of this frame is intact, so the refusal rests on the address.
        EXPECT_NE(std::string::npos, log.find("SlaveAddr is not match 2:1")) << log;
    }
}

TEST_F(ModbusPeerTest, RtuServerOnAPseudoTerminal) {
#ifdef ORVF_MODBUS_PEER
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, ::grantpt(master));
    ASSERT_EQ(0, ::unlockpt(master));
    // The name is copied at once because ptsname() may reuse its buffer. Grant and unlock come
    // first, since the peer could not open the other end without them.
    const std::string pty = ::ptsname(master);
    termios raw{};
    ASSERT_EQ(0, ::tcgetattr(master, &raw));
    ::cfmakeraw(&raw);
    // Raw mode has to be set before any frame passes. A terminal in its usual mode would echo
    // bytes, translate line ends and hold input back until a line is complete, which ruins binary
    // frames.
    ASSERT_EQ(0, ::tcsetattr(master, TCSANOW, &raw));
    Peer peer;
    ASSERT_EQ("ready", peer.Start({"rtu", pty, "1"}));
    const auto exchange = [master](const std::vector<unsigned char>& frame, std::size_t want) {
        // EXPECT is used because a lambda that returns a value cannot contain ASSERT, which
        // returns nothing.
        EXPECT_TRUE(WriteAll(master, frame));
        return ReadReply(master, want);
    };
    RunCases("PeerMeter_RTU.xml", 1, exchange, true);
    peer.Stop();
    ::close(master);
#endif
}

TEST_F(ModbusPeerTest, TcpServerOnTheLoopbackAddress) {
#ifdef ORVF_MODBUS_PEER
    Peer peer;
    const std::string ready = peer.Start({"tcp", "1"});
    ASSERT_EQ(0u, ready.rfind("port ", 0)) << ready;
    // The prefix "port " is five characters long, so "port 1502" yields 1502. The peer reports the
    // port itself, so the test relies on no fixed number.
    const int port = std::atoi(ready.c_str() + 5);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    const auto exchange = [fd](const std::vector<unsigned char>& frame, std::size_t want) {
        EXPECT_TRUE(WriteAll(fd, frame));
        return ReadReply(fd, want);
    };
    // Seven bytes precede the function code on TCP: transaction, protocol and length fields of two
    // bytes each, then the unit number.
    RunCases("PeerMeter_TCP.xml", 7, exchange, false);
    ::close(fd);
    peer.Stop();
#endif
}

}  // namespace
}  // namespace orvf
