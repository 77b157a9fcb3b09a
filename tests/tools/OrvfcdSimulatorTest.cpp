// The simulated communication daemon against request buffers built here by
// hand, byte by byte from the layout tables, and exchanged over its socket
// with plain POSIX calls: neither side borrows the other's idea of the
// layout.

#include "OrvfcdSimulator.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using orvfsim::OrvfcdSimulator;
using orvfsim::RegisterTable;

constexpr auto kWait = 30s;  // a deadline, not an expectation

// ---- request buffers, from the tables ----

void Put32(Bytes& b, std::size_t at, int32_t v) {
    // Lowest byte first: 4285 is 0x10BD and is stored as BD 10 00 00. The cast to unsigned keeps
    // the shift well defined for negative values.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void Put16(Bytes& b, std::size_t at, int v) {
    // Lowest byte first as well, so a time-out of 1000 (0x03E8) becomes E8 03. The Modbus frames
    // below go the other way round, highest byte first.
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
int32_t Get32(const Bytes& b, std::size_t at) {
    // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                (static_cast<uint32_t>(b[at + 3]) << 24));
}
// The cast to int16_t restores the sign, so FF FF reads as -1 and not 65535. ResultOf relies on
// its own clamp for such a length.
int Get16(const Bytes& b, std::size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }

// The CRC-16 of Modbus RTU, worked bit by bit from the lowest bit with the reflected polynomial
// 0xA001. The size is passed apart from the vector so that CrcFits can leave the two trailing CRC
// bytes out of the sum.
uint16_t Crc(const Bytes& bytes, std::size_t size) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}
Bytes WithCrc(Bytes frame) {
    // RTU puts the CRC's low byte first, unlike the register numbers and values in the same frame.
    // The frame comes in by value, so the caller's copy keeps its length.
    const uint16_t crc = Crc(frame, frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}
bool CrcFits(const Bytes& frame) {
    // A frame needs at least one byte besides its CRC. The check also keeps size() - 2 from
    // wrapping round on an empty or one-byte frame.
    if (frame.size() < 3) return false;
    const uint16_t crc = Crc(frame, frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}
std::string Hex(const Bytes& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        // Two digits and the terminating zero that snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}
// Register and count go high byte first: slave 1, function 3, 0x0100 and 3 give 01 03 01 00 00 03
// and then the CRC, 8 bytes in all. Function 6 has the same shape, so the write tests pass the new
// value as the count.
Bytes RtuRead(int slave, int function, int start, int count) {
    return WithCrc({static_cast<uint8_t>(slave), static_cast<uint8_t>(function), static_cast<uint8_t>(start >> 8),
                    static_cast<uint8_t>(start & 0xFF), static_cast<uint8_t>(count >> 8),
                    static_cast<uint8_t>(count & 0xFF)});
}
// The Modbus TCP form: transaction id 0x002A, protocol 0, and a length of 6 for the unit id,
// function, register and count that follow. It has no CRC. A reply repeats the transaction id,
// which is why the expected bytes begin with 00 2A.
Bytes TcpRead(int unit, int function, int start, int count) {
    return {0x00,
            0x2A,
            0x00,
            0x00,
            0x00,
            0x06,
            static_cast<uint8_t>(unit),
            static_cast<uint8_t>(function),
            static_cast<uint8_t>(start >> 8),
            static_cast<uint8_t>(start & 0xFF),
            static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count & 0xFF)};
}

// Serial: header 64 bytes, channel at 64, baud at 68, entries 7 bytes from
// 69, slots 129 bytes from 286; 4285 in all.
Bytes Serial(int channel, int baud) {
    // The total size follows from the layout: 69 + 31 * 7 = 286 for the entries, then 31 * 129 =
    // 3999 for the slots, 4285 together. The channel is stored twice, in the header at 8 and in
    // the body at 64. Entries and slots start out zero, which marks them as unused until
    // SerialEntry and Slot fill them.
    Bytes b(4285, 0);
    Put32(b, 0, 4285);
    Put32(b, 8, channel);
    b[12] = 1;
    Put32(b, 64, channel);
    b[68] = static_cast<uint8_t>(baud);
    return b;
}
void SerialEntry(Bytes& b, int address, int line, int timeout = 1000) {
    // Addresses count from 1, so address 1 sits at 69 and address 2 at 76. Valid addresses are 1
    // to 31; a higher one would write into the slots.
    const std::size_t at = 69 + 7 * (address - 1);
    b[at] = static_cast<uint8_t>(address);
    b[at + 1] = static_cast<uint8_t>(line);
    // Bytes 4 and 5, the delimiter type and its byte count, stay zero here. A test that needs them
    // sets them by hand.
    Put16(b, at + 2, timeout);
    b[at + 6] = 250;
}
// LAN: entries 29 bytes from 68 (address, IP text 17, zero, port, unitId,
// time-out), slots from 967; 4966 in all.
Bytes Lan(int channel) {
    // Same scheme as the serial buffer with larger entries: 68 + 31 * 29 = 967, and 967 + 3999 =
    // 4966. There is no baud byte, so the entries begin one byte earlier.
    Bytes b(4966, 0);
    Put32(b, 0, 4966);
    Put32(b, 8, channel);
    b[12] = 2;
    return b;
}
void LanEntry(Bytes& b, int address, const std::string& ip, int port, int unit) {
    const std::size_t at = 68 + 29 * (address - 1);
    b[at] = static_cast<uint8_t>(address);
    // Copies the terminating zero too, so the text may have at most 16 characters to stay within
    // its 17 bytes. The longest dotted IPv4 address has 15.
    std::memcpy(&b[at + 1], ip.c_str(), ip.size() + 1);
    Put32(b, at + 19, port);
    Put32(b, at + 23, unit);
    Put16(b, at + 27, 1000);
}
void Slot(Bytes& b, int address, const Bytes& frame) {
    // The type byte picks the base, so the buffer must come from Serial or Lan before a slot is
    // filled. Address 2 lands at 286 + 129 = 415 in a serial request and at 967 + 129 = 1096 in a
    // LAN one. Of the 129 bytes one is the address and two are the length, which leaves 126 for
    // the frame.
    const std::size_t at = (b[12] == 1 ? 286 : 967) + 129 * (address - 1);
    b[at] = static_cast<uint8_t>(address);
    Put16(b, at + 1, static_cast<int>(frame.size()));
    std::copy(frame.begin(), frame.end(), b.begin() + static_cast<long>(at + 3));
}

// One device's part of a response. The length is kept as the daemon reported it, even where it is
// out of range, so that tests can check it; the bytes are cut to what a slot can hold.
struct Result {
    int length = 0;
    int bits = 0;
    Bytes bytes;  // `length` bytes, at most 438
};
Result ResultOf(const Bytes& response, int address) {
    // A slot is 2 bytes of length, 1 of status bits and 438 of data, 441 in all: address 1 starts
    // at 68, address 2 at 509. The response must have its full 13739 bytes, which the tests check
    // first where the size is in doubt.
    const std::size_t at = 68 + 441 * (address - 1);
    Result r;
    r.length = Get16(response, at);
    r.bits = response[at + 2];
    // A reported length of 439 yields 438 bytes and a negative one yields none, so the copy stays
    // inside the slot.
    const int n = std::min(std::max(r.length, 0), 438);
    r.bytes.assign(response.begin() + static_cast<long>(at + 3), response.begin() + static_cast<long>(at + 3 + n));
    return r;
}
// The daemon's status for the whole exchange, placed between the 64-byte header and the first
// slot. It is separate from the bits of each slot: a device that can't be reached leaves it at 0.
int StatusOf(const Bytes& response) { return Get32(response, 64); }

// ---- plain socket clients ----

int Connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed above, so leaving out the last byte keeps the path terminated
    // however long it is.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // Bounds each blocking send and receive to 30 seconds, so a simulator that hangs makes a test
    // fail instead of stopping the whole run.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, so the reason for the failed connect is saved across it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
bool SendAll(int fd, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take less than it was given, hence the loop. MSG_NOSIGNAL turns a peer that has
        // closed into an error return; without it SIGPIPE would end the test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
Bytes ReadToEnd(int fd) {
    Bytes all;
    uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // The peer's close, an error and the receive time-out all end the loop alike. The caller
        // gets what had arrived by then and must judge by its size.
        if (n <= 0) break;
        all.insert(all.end(), chunk, chunk + n);
    }
    return all;
}
// One exchange as the logger makes it: connect, write all, read to the end.
Bytes Exchange(const std::string& path, const Bytes& request) {
    const int fd = Connect(path);
    // An empty result stands for a refused connection as well as for a close without a reply.
    // Tests that must tell them apart call Connect themselves.
    if (fd < 0) return {};
    // A failed send isn't reported here, because the callers judge the exchange by the response
    // they get back.
    SendAll(fd, request);
    Bytes response = ReadToEnd(fd);
    ::close(fd);
    return response;
}

// Sends one command and returns its reply without the newline. It reads byte by byte and stops at
// the newline, so the next reply stays in the socket and one connection can serve a series of
// commands. If the connection ends or times out first, the text so far is returned.
std::string ControlLine(int fd, const std::string& command) {
    const std::string line = command + "\n";
    SendAll(fd, Bytes(line.begin(), line.end()));
    std::string reply;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
    return reply;
}

// ---- the plant of these tests ----

std::chrono::system_clock::time_point At(int hour, int minute = 0) {
    // 2026-06-01 00:00:00 UTC, the plant's offset is 0.
    return std::chrono::system_clock::time_point(std::chrono::seconds(1780272000)) + std::chrono::hours(hour) +
           std::chrono::minutes(minute);
}

// Channel 1 is serial and has a register device, a device with computed values and an ASCII device
// at addresses 1 to 3; channel 2 is LAN with a single TCP device. Expected bytes, slave numbers
// and line settings throughout the tests come from here, so a change must be followed there.
orvfsim::Plant TestPlant() {
    orvfsim::Plant plant;
    auto& serial = plant.AddChannel(1, 1);
    orvfsim::DeviceConfig pcs;  // 9600 baud, 8N1: line byte 3
    pcs.address = 1;
    pcs.slave_id = 1;
    pcs.baud_code = 3;
    pcs.data_bits_code = 3;
    // A block is a start register and its consecutive values: 0x0100 holds 10, 0x0101 holds 20,
    // and so on up to 0x0103. A register outside the blocks doesn't exist, and reading it brings a
    // Modbus exception.
    pcs.holding = {{0x0100, {10, 20, 30, 40}}};
    pcs.input = {{0x0010, {1000, 2000}}};
    serial.devices.push_back(pcs);
    orvfsim::DeviceConfig meter;  // 9600 baud, even parity, 1.5 stop bits, code 8: line 16 | 4
    meter.address = 2;
    meter.slave_id = 5;
    meter.baud_code = 3;
    meter.data_bits_code = 8;
    meter.stop_bits_code = 1;
    meter.parity_code = 0;
    // The meter lists no fixed registers. Its power comes from the curve at 0x0200 and its running
    // total from the counter at 0x0201 and 0x0202, both worked out from the clock.
    meter.curve.enabled = true;
    meter.curve.peak = 1000;
    meter.curve.address = 0x0200;
    meter.counter.enabled = true;
    meter.counter.address = 0x0201;
    meter.counter.start = 100;
    meter.counter.scale = 1.0;
    serial.devices.push_back(meter);
    orvfsim::DeviceConfig sensor;
    sensor.address = 3;
    sensor.backend = orvfsim::Backend::kAscii;
    sensor.data_bits_code = 3;
    // Request and reply as hex text. The request must match the whole key, including the byte
    // after 03; a shorter one counts as no answer.
    sensor.ascii_table["0230313532030b"] = "02303131302c323803";
    serial.devices.push_back(sensor);
    // The first channel is complete by now and its reference isn't used again, so it doesn't
    // matter whether adding another channel moves it.
    auto& lan = plant.AddChannel(2, 2);
    orvfsim::DeviceConfig tcp;
    tcp.address = 1;
    tcp.backend = orvfsim::Backend::kTcp;
    tcp.slave_id = 7;
    tcp.port = 502;
    tcp.ip = "192.168.10.51";
    tcp.holding = {{0x0100, {0x1234, 0x5678}}};
    lan.devices.push_back(tcp);
    return plant;
}

// Line bytes an entry must carry to reach the matching device of TestPlant. A different one is
// answered as if the device were silent, which the "line byte" case checks.
constexpr int kPcsLine = 3;
constexpr int kMeterLine = 20;

// Gives each test its own folder for the two sockets and the log, so tests running side by side
// don't meet. The simulator isn't started in SetUp: a test calls Start itself, after any change to
// options_.
class OrvfcdSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvfsim.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        options_.socket_path = dir_ + "/orvfcd.sock";
        options_.control_path = dir_ + "/control.sock";
        options_.log_path = dir_ + "/exchanges.jsonl";
    }
    void TearDown() override {
        // The simulator stops first, because rmdir needs an empty folder and the sockets lie in it
        // until then. The pointer is still null if the setup failed or the test ended before
        // Start.
        if (sim_) sim_->Stop();
        sim_.reset();
        std::remove(options_.log_path.c_str());
        ::rmdir(dir_.c_str());
    }
    void Start(orvfsim::Plant plant = TestPlant()) {
        sim_ = std::make_unique<OrvfcdSimulator>(std::move(plant), options_);
        std::string error;
        // A failed assertion leaves just this helper, not the calling test. The test is still
        // marked as failed and the error text says why.
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }
    // Baud code, line byte and address match the first device of TestPlant, so the outcome depends
    // on the frame alone. Other tests take this as the good request and then break or extend it.
    Bytes PcsRequest(const Bytes& frame) {
        Bytes request = Serial(1, 3);
        SerialEntry(request, 1, kPcsLine);
        Slot(request, 1, frame);
        return request;
    }
    // The unit id and port given here go into the entry, while the frame brings its own unit id.
    // Keeping them apart lets a test make either one wrong.
    Bytes LanRequest(const Bytes& frame, int unit = 7, int port = 502) {
        Bytes request = Lan(2);
        LanEntry(request, 1, "192.168.10.51", port, unit);
        Slot(request, 1, frame);
        return request;
    }
    Bytes Run(const Bytes& request) { return Exchange(options_.socket_path, request); }

    std::string dir_;
    orvfsim::SimulatorOptions options_;
    std::unique_ptr<OrvfcdSimulator> sim_;
};

TEST_F(OrvfcdSimulatorTest, ReadsRegistersThroughRtuAndTcp) {
    Start();
    struct Case {
        const char* name;
        Bytes request;
        int address;
        Bytes expected;  // the reply; an RTU one without its CRC
        bool rtu;
    };
    // Three registers from 0x0100 come back as a byte count of 6 and 00 0A, 00 14, 00 1E. The
    // exception sets the top bit of the function, 3 | 0x80 = 0x83, with code 2 for an address that
    // doesn't exist. In the TCP reply the length 7 covers unit id, function, byte count and 4 data
    // bytes.
    const std::vector<Case> cases = {
        {"rtu holding", PcsRequest(RtuRead(1, 3, 0x0100, 3)), 1, {1, 3, 6, 0, 10, 0, 20, 0, 30}, true},
        {"rtu input", PcsRequest(RtuRead(1, 4, 0x0010, 2)), 1, {1, 4, 4, 0x03, 0xE8, 0x07, 0xD0}, true},
        {"rtu exception", PcsRequest(RtuRead(1, 3, 0x0500, 1)), 1, {1, 0x83, 2}, true},
        {"tcp holding",
         LanRequest(TcpRead(7, 3, 0x0100, 2)),
         1,
         {0x00, 0x2A, 0x00, 0x00, 0x00, 0x07, 7, 3, 4, 0x12, 0x34, 0x56, 0x78},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes response = Run(c.request);
        // The response has one size for both request types: 68 + 31 * 441 = 13739, with a slot for
        // each address whether it was asked or not.
        ASSERT_EQ(response.size(), 13739u);
        EXPECT_EQ(StatusOf(response), 0);
        const Result r = ResultOf(response, c.address);
        EXPECT_EQ(r.bits, 0);
        if (c.rtu) {
            // Asserted rather than expected, because stepping back two bytes from the end below
            // needs a reply at least that long.
            ASSERT_EQ(r.length, static_cast<int>(c.expected.size() + 2));
            EXPECT_TRUE(CrcFits(r.bytes));
            EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.end() - 2), c.expected);
        } else {
            EXPECT_EQ(r.bytes, c.expected);
        }
    }
}

TEST_F(OrvfcdSimulatorTest, WritesChangeRegisters) {
    Start();
    // Function 6 writes one register: 0x0101 gets 0x0BCD. The value is then checked both in the
    // simulator and by a read over the socket, so the two views must agree.
    const Bytes write = WithCrc({1, 6, 0x01, 0x01, 0x0B, 0xCD});
    Result r = ResultOf(Run(PcsRequest(write)), 1);
    EXPECT_EQ(r.bytes, write);  // function 6 echoes the query
    EXPECT_EQ(sim_->GetRegister(1, 1, RegisterTable::kHolding, 0x0101), 0x0BCD);
    r = ResultOf(Run(PcsRequest(RtuRead(1, 3, 0x0101, 1))), 1);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 5), (Bytes{1, 3, 2, 0x0B, 0xCD}));

    // Function 16 on TCP: the length 0x0B counts unit id, function, start (2), register count (2),
    // byte count and 4 data bytes. The reply repeats just the start and the count, hence its
    // length of 6.
    const Bytes multiple = {0x00, 0x01, 0x00, 0x00, 0x00, 0x0B, 7,    16,  0x01,
                            0x00, 0x00, 0x02, 4,    0xAA, 0xBB, 0xCC, 0xDD};
    r = ResultOf(Run(LanRequest(multiple)), 1);
    EXPECT_EQ(r.bytes, (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 7, 16, 0x01, 0x00, 0x00, 0x02}));
    EXPECT_EQ(sim_->GetRegister(2, 1, RegisterTable::kHolding, 0x0100), 0xAABB);
    EXPECT_EQ(sim_->GetRegister(2, 1, RegisterTable::kHolding, 0x0101), 0xCCDD);
    // Input registers can't be written with Modbus, so a test changes them through this call. It
    // answers false where no device has the address, and GetRegister is empty for a register
    // outside the blocks.
    EXPECT_TRUE(sim_->SetRegister(1, 1, RegisterTable::kInput, 0x0011, 4321));
    EXPECT_EQ(sim_->GetRegister(1, 1, RegisterTable::kInput, 0x0011), 4321);
    EXPECT_FALSE(sim_->SetRegister(1, 9, RegisterTable::kInput, 0x0011, 1));
    EXPECT_FALSE(sim_->GetRegister(1, 1, RegisterTable::kHolding, 0x0300).has_value());
}

TEST_F(OrvfcdSimulatorTest, AnUnreachableDeviceAnswersTheTimeOutBit) {
    Start();
    struct Case {
        const char* name;
        Bytes request;
        int address;
    };
    // Each buffer below differs in one respect from a request that would be answered. This one has
    // a slot but no entry, so nothing says how to reach address 1.
    Bytes no_entry = Serial(1, 3);
    Slot(no_entry, 1, RtuRead(1, 3, 0x0100, 1));
    Bytes no_device = Serial(1, 3);
    SerialEntry(no_device, 4, kPcsLine);
    Slot(no_device, 4, RtuRead(4, 3, 0x0100, 1));
    Bytes other_channel = Serial(9, 3);
    SerialEntry(other_channel, 1, kPcsLine);
    Slot(other_channel, 1, RtuRead(1, 3, 0x0100, 1));
    Bytes wrong_baud = Serial(1, 4);
    SerialEntry(wrong_baud, 1, kPcsLine);
    Slot(wrong_baud, 1, RtuRead(1, 3, 0x0100, 1));
    Bytes wrong_line = Serial(1, 3);
    // 20 | 32 is 52. Address, slave and register all fit the meter, so the line byte alone makes
    // it silent.
    SerialEntry(wrong_line, 2, kMeterLine | 32);  // odd parity where the meter is even
    Slot(wrong_line, 2, RtuRead(5, 3, 0x0200, 1));
    Bytes unknown_ascii = Serial(1, 3);
    SerialEntry(unknown_ascii, 3, kPcsLine);
    Slot(unknown_ascii, 3, {0x02, 0x30, 0x32, 0x03});
    // The last three cases vary the unit id in the frame, the unit id in the entry and the port
    // one at a time, which shows that each of them must match the device.
    const std::vector<Case> cases = {
        {"another slave", PcsRequest(RtuRead(2, 3, 0x0100, 1)), 1},
        {"bad query CRC", PcsRequest([] {
             Bytes f = RtuRead(1, 3, 0x0100, 1);
             f.back() ^= 1;
             return f;
         }()),
         1},
        {"no port entry", no_entry, 1},
        {"no device at the address", no_device, 4},
        {"channel not in the plant", other_channel, 1},
        {"baud code", wrong_baud, 1},
        {"line byte", wrong_line, 2},
        {"ascii request not in the table", unknown_ascii, 3},
        {"tcp unit id of the frame", LanRequest(TcpRead(8, 3, 0x0100, 1), 7), 1},
        {"tcp unit id of the entry", LanRequest(TcpRead(7, 3, 0x0100, 1), 8), 1},
        {"tcp port of the entry", LanRequest(TcpRead(7, 3, 0x0100, 1), 7, 16001), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes response = Run(c.request);
        ASSERT_EQ(response.size(), 13739u);
        // A silent device is no failure of the exchange: the status stays 0 and the slot alone
        // carries bit 4 with a length of 0.
        EXPECT_EQ(StatusOf(response), 0);
        const Result r = ResultOf(response, c.address);
        EXPECT_EQ(r.bits, 4);
        EXPECT_EQ(r.length, 0);
    }
    // The same buffer answers each slot on its own: a good one beside a bad one.
    Bytes both = PcsRequest(RtuRead(1, 3, 0x0100, 1));
    SerialEntry(both, 4, kPcsLine);
    Slot(both, 4, RtuRead(4, 3, 0x0100, 1));
    const Bytes response = Run(both);
    EXPECT_EQ(ResultOf(response, 1).bits, 0);
    EXPECT_EQ(ResultOf(response, 4).bits, 4);
}

TEST_F(OrvfcdSimulatorTest, AsciiDevicesAnswerFromTheirTable) {
    Start();
    Bytes request = Serial(1, 3);
    SerialEntry(request, 3, kPcsLine);
    // The bytes of the table key 0230313532030b. No CRC is added, since an ASCII query is looked
    // up exactly as it was sent. The entry can use kPcsLine because the sensor has the same line
    // settings as the first device.
    const Bytes query = {0x02, 0x30, 0x31, 0x35, 0x32, 0x03, 0x0B};
    Slot(request, 3, query);
    const Result r = ResultOf(Run(request), 3);
    EXPECT_EQ(r.bits, 0);
    EXPECT_EQ(r.bytes, (Bytes{0x02, 0x30, 0x31, 0x31, 0x30, 0x2C, 0x32, 0x38, 0x03}));
}

TEST_F(OrvfcdSimulatorTest, DeviceFaultsShapeTheResultSlot) {
    Start();
    struct Case {
        const char* name;
        std::function<void()> set;
        int bits;
        int length;  // -1: the reply's own length
        std::function<void(const Bytes&)> check;
    };
    // The reply to reading 0x0100, without its CRC: two data bytes holding 10. The whole reply is
    // therefore 7 bytes long.
    const Bytes good = {1, 3, 2, 0, 10};
    // Bits 8 and 16 flag an error but leave the reply in the slot, while bit 4 empties it. Length
    // 439 is one more than a slot can hold. The last two keep bits and length normal, so a client
    // can notice them just by looking into the frame.
    const std::vector<Case> cases = {
        {"parity", [&] { sim_->SetStatusBits(1, 1, 8); }, 8, -1, [&](const Bytes& b) { EXPECT_TRUE(CrcFits(b)); }},
        {"framing", [&] { sim_->SetStatusBits(1, 1, 16); }, 16, -1, nullptr},
        {"time-out", [&] { sim_->SetStatusBits(1, 1, 4); }, 4, 0, nullptr},
        {"length 439", [&] { sim_->SetLength439(1, 1, true); }, 0, 439, nullptr},
        {"bad CRC", [&] { sim_->SetBadCrc(1, 1, true); }, 0, -1,
         [&](const Bytes& b) {
             EXPECT_FALSE(CrcFits(b));
             EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), good);
         }},
        {"wrong slave", [&] { sim_->SetWrongSlave(1, 1, true); }, 0, -1,
         [&](const Bytes& b) {
             EXPECT_TRUE(CrcFits(b));
             EXPECT_EQ(b[0], 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        const Bytes response = Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)));
        ASSERT_EQ(response.size(), 13739u);
        EXPECT_EQ(StatusOf(response), 0);
        const std::size_t at = 68;
        // Takes the length straight from the response, as the 439 case is about the reported
        // number and not about the bytes behind it.
        const int length = Get16(response, at);
        EXPECT_EQ(response[at + 2], c.bits);
        if (c.length >= 0) {
            EXPECT_EQ(length, c.length);
        } else {
            EXPECT_EQ(length, 7);
        }
        // Hands over the first 7 data bytes whatever length was reported. Cases without a check
        // have a null function, which must not be called.
        if (c.check) c.check(Bytes(response.begin() + at + 3, response.begin() + at + 3 + 7));
        // Faults last until they are cleared. The good read that follows proves that the clearing
        // worked and that the next case starts from a normal device.
        sim_->ClearFaults();
        const Result clean = ResultOf(Run(PcsRequest(RtuRead(1, 3, 0x0100, 1))), 1);
        EXPECT_EQ(clean.bits, 0);
        EXPECT_EQ(Bytes(clean.bytes.begin(), clean.bytes.begin() + 5), good);
    }
    // A TCP reply's wrong slave is its unit id.
    sim_->SetWrongSlave(2, 1, true);
    // A TCP reply for one register has 11 bytes: 7 of header, then function, byte count and 2 of
    // data. The unit id is the header's last byte, index 6, and the fault turns 7 into 8 just as
    // it turned slave 1 into 2.
    const Result tcp = ResultOf(Run(LanRequest(TcpRead(7, 3, 0x0100, 1))), 1);
    ASSERT_EQ(tcp.bytes.size(), 11u);
    EXPECT_EQ(tcp.bytes[6], 8);
}

TEST_F(OrvfcdSimulatorTest, ExchangeFaults) {
    Start();
    struct Case {
        const char* name;
        std::function<void()> set;
        std::size_t size;
        int status;
    };
    // The size tells how the exchange ended: 0 for a close without a reply, 100 for a cut
    // response, 13739 for a whole one. The control cases repeat three of the faults by command and
    // must give the same outcome as the direct calls.
    const std::vector<Case> cases = {
        {"busy", [&] { sim_->SetDaemonStatus(10); }, 13739, 10},
        {"other daemon status", [&] { sim_->SetDaemonStatus(3); }, 13739, 3},
        {"close without reply", [&] { sim_->SetCloseWithoutReply(true); }, 0, 0},
        {"partial response", [&] { sim_->SetPartialResponse(true); }, 100, 0},
        {"late reply", [&] { sim_->SetReplyDelay(300ms); }, 13739, 0},
        {"control: busy", [&] { ASSERT_EQ(sim_->Control("busy on"), "ok"); }, 13739, 10},
        {"control: close", [&] { ASSERT_EQ(sim_->Control("close on"), "ok"); }, 0, 0},
        {"control: partial", [&] { ASSERT_EQ(sim_->Control("partial on"), "ok"); }, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        const auto before = std::chrono::steady_clock::now();
        const Bytes response = Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)));
        const auto took = std::chrono::steady_clock::now() - before;
        ASSERT_EQ(response.size(), c.size);
        // The status lies in bytes 64 to 67, so even the cut response of 100 bytes still holds it.
        // An empty response has nothing to look at.
        if (c.size >= 68) {
            EXPECT_EQ(StatusOf(response), c.status);
        }
        // With a status other than 0 no device was asked, so the slot of a good request is empty
        // as well.
        if (c.status != 0) {
            EXPECT_EQ(ResultOf(response, 1).length, 0) << "nothing performed";
        }
        if (std::string(c.name) == "late reply") {
            EXPECT_GE(took, 300ms);
        }
        sim_->ClearFaults();
        EXPECT_EQ(StatusOf(Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)))), 0);
    }
}

TEST_F(OrvfcdSimulatorTest, NoSocketRemovesTheSocketUntilCleared) {
    Start();
    ASSERT_TRUE(sim_->SetNoSocket(true));
    struct stat info {};
    // The socket file itself is gone, so a client finds no path to connect to. After ClearFaults
    // the simulator must be listening at the same path again.
    EXPECT_NE(::stat(options_.socket_path.c_str(), &info), 0);
    EXPECT_EQ(Connect(options_.socket_path), -1);
    sim_->ClearFaults();
    EXPECT_EQ(StatusOf(Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)))), 0);
}

TEST_F(OrvfcdSimulatorTest, SizeOrTypeMismatchAnswersAFailure) {
    Start();
    struct Case {
        const char* name;
        int32_t declared;
        int type;
        std::size_t sent;
    };
    // Type 1 goes with 4285 bytes and type 2 with 4966. The cases mix declared size, type and
    // bytes sent in different ways, and each must get status 1 in a full-size response instead of
    // a dropped connection.
    const std::vector<Case> cases = {
        {"serial size on a LAN request", 4285, 2, 4966},
        {"LAN size on a serial request", 4966, 1, 4285},
        {"LAN size and bytes of a serial type", 4966, 1, 4966},
        {"unknown type", 4285, 3, 4285},
        {"odd size", 1000, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the three header fields that the check needs are filled; the rest stays zero, as
        // the request is turned down before its devices matter.
        Bytes request(c.sent, 0);
        Put32(request, 0, c.declared);
        Put32(request, 8, 1);
        request[12] = static_cast<uint8_t>(c.type);
        const Bytes response = Run(request);
        ASSERT_EQ(response.size(), 13739u);
        EXPECT_EQ(StatusOf(response), 1);
    }
    // Refused requests are recorded too. The fifth record belongs to the last case, whose declared
    // size was 1000.
    const auto record = sim_->WaitForExchange(cases.size(), kWait);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->declared_size, 1000);
    EXPECT_EQ(record->daemon_status, 1);
}

TEST_F(OrvfcdSimulatorTest, RecordsWhatTheRequestHeld) {
    Start();
    Bytes request = PcsRequest(RtuRead(1, 3, 0x0100, 2));
    SerialEntry(request, 2, kMeterLine, 2000);
    // 69 is the first entry, 7 more reach address 2, and 4 and 5 are the delimiter fields that
    // SerialEntry leaves at zero. Different values in the two make a swap visible.
    request[69 + 7 + 4] = 1;  // delimiter type of address 2
    request[69 + 7 + 5] = 2;
    Slot(request, 2, RtuRead(5, 3, 0x0200, 1));
    // The request is still answered for channel 1, as the result length checked below shows, so
    // the header's channel selects the plant's channel and the body's is merely recorded.
    Put32(request, 64, 11);  // a body channel unlike the header's
    Run(request);
    const auto serial = sim_->WaitForExchange(1, kWait);
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->index, 1u);
    EXPECT_EQ(serial->declared_size, 4285);
    EXPECT_EQ(serial->received_size, 4285u);
    EXPECT_EQ(serial->channel_type, 1);
    EXPECT_EQ(serial->header_channel, 1);
    EXPECT_EQ(serial->body_channel, 11);
    EXPECT_EQ(serial->baud_code, 3);
    // The record keeps all 31 entries, with address 0 in the unused ones, so index 1 is address 2.
    // Slots are different: just the two that were filled appear.
    ASSERT_EQ(serial->port_entries.size(), 31u);
    EXPECT_EQ(serial->port_entries[1].address, 2);
    EXPECT_EQ(serial->port_entries[1].line, kMeterLine);
    EXPECT_EQ(serial->port_entries[1].timeout_ms, 2000);
    EXPECT_EQ(serial->port_entries[1].delimiter_type, 1);
    EXPECT_EQ(serial->port_entries[1].delimiter_bytes, 2);
    EXPECT_EQ(serial->port_entries[1].interval, 250);
    EXPECT_EQ(serial->port_entries[2].address, 0);
    ASSERT_EQ(serial->slots.size(), 2u);
    EXPECT_EQ(serial->slots[0].address, 1);
    EXPECT_EQ(serial->slots[0].length, 8);
    EXPECT_EQ(serial->slots[0].frame, RtuRead(1, 3, 0x0100, 2));
    // raw starts after the slot's address byte: two bytes of length, lowest first, then the frame.
    // raw[0] is thus the length 8 and raw[2] the slave number 1.
    EXPECT_EQ(serial->slots[0].raw[0], 8);
    EXPECT_EQ(serial->slots[0].raw[2], 1);
    EXPECT_EQ(serial->slots[1].address, 2);
    EXPECT_EQ(serial->request, request);
    EXPECT_EQ(serial->response.size(), 13739u);
    // 3 bytes before the data, 4 for two registers and 2 for the CRC.
    EXPECT_EQ(ResultOf(serial->response, 1).length, 9);

    Run(LanRequest(TcpRead(7, 3, 0x0100, 1)));
    const auto lan = sim_->WaitForExchange(2, kWait);
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan->channel_type, 2);
    ASSERT_EQ(lan->lan_entries.size(), 31u);
    EXPECT_EQ(lan->lan_entries[0].address, 1);
    EXPECT_EQ(lan->lan_entries[0].ip, "192.168.10.51");
    EXPECT_EQ(lan->lan_entries[0].port, 502);
    EXPECT_EQ(lan->lan_entries[0].unit_id, 7);
    EXPECT_EQ(lan->lan_entries[0].timeout_ms, 1000);
    EXPECT_TRUE(lan->port_entries.empty());
    EXPECT_EQ(sim_->ExchangeCount(), 2u);
    // A third exchange isn't coming, so a short wait is enough to show that the call gives up and
    // returns nothing.
    EXPECT_FALSE(sim_->WaitForExchange(3, 10ms));
}

TEST_F(OrvfcdSimulatorTest, KeepsOnlyTheLatestRecords) {
    // Set before Start, which hands the options to the simulator.
    options_.max_records = 2;
    Start();
    for (int i = 0; i < 3; ++i) Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)));
    const auto third = sim_->WaitForExchange(3, kWait);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->index, 3u);
    // The count and the index run on over all exchanges, while the store keeps the latest two. The
    // first record is gone, and the oldest one left has index 2 and comes first.
    EXPECT_EQ(sim_->ExchangeCount(), 3u);
    EXPECT_FALSE(sim_->WaitForExchange(1, kWait)) << "dropped";
    const auto kept = sim_->Exchanges();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].index, 2u);
}

TEST_F(OrvfcdSimulatorTest, LogsOneJsonLinePerExchange) {
    Start();
    Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)));
    sim_->SetDaemonStatus(10);
    Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)));
    // Back to normal, otherwise the writes below would be refused with status 10 and change
    // nothing.
    sim_->SetDaemonStatus(0);
    // Writes (function 6 has the layout of a read: register, then value)
    // that the device takes, on RTU and TCP, and one it refuses (no such
    // register).
    Run(PcsRequest(RtuRead(1, 6, 0x0101, 500)));
    Run(LanRequest(TcpRead(7, 6, 0x0100, 9)));
    Run(PcsRequest(RtuRead(1, 6, 0x0300, 1)));
    // The log is opened once all five exchanges are recorded; reading it earlier could miss the
    // last lines.
    ASSERT_TRUE(sim_->WaitForExchange(5, kWait));
    std::ifstream in(options_.log_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    Poco::JSON::Parser parser;
    auto first = parser.parse(lines[0]).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(first->getValue<int>("channel"), 1);
    EXPECT_EQ(first->getValue<int>("status"), 0);
    auto slot = first->getArray("slots")->getObject(0);
    EXPECT_EQ(slot->getValue<int>("address"), 1);
    EXPECT_EQ(slot->getValue<std::string>("query"), Hex(RtuRead(1, 3, 0x0100, 1)));
    // Ten hex digits are the first five bytes of the reply: slave 1, function 3, 2 data bytes,
    // value 10. The CRC after them is left out.
    EXPECT_EQ(slot->getValue<std::string>("reply").substr(0, 10), "010302000a");
    EXPECT_EQ(slot->getValue<int>("bits"), 0);
    // The parser keeps its last result, so it is reset before each further line. The object in
    // first stays valid, as its pointer shares ownership.
    parser.reset();
    auto second = parser.parse(lines[1]).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(second->getValue<int>("status"), 10);
    EXPECT_FALSE(first->getArray("slots")->getObject(0)->has("writes")) << "a read writes nothing";
    const std::vector<std::pair<std::string, int>> written = {{"0x0101", 500}, {"0x0100", 9}};
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(lines[2 + i]);
        parser.reset();
        auto line = parser.parse(lines[2 + i]).extract<Poco::JSON::Object::Ptr>();
        auto writes = line->getArray("slots")->getObject(0)->getArray("writes");
        ASSERT_TRUE(writes);
        ASSERT_EQ(writes->size(), 1u);
        EXPECT_EQ(writes->getObject(0)->getValue<std::string>("register"), written[i].first);
        EXPECT_EQ(writes->getObject(0)->getValue<int>("value"), written[i].second);
    }
    parser.reset();
    auto refused = parser.parse(lines[4]).extract<Poco::JSON::Object::Ptr>();
    // A refused write has no "writes" member at all, so a reader of the log can take its presence
    // as proof of a change.
    EXPECT_FALSE(refused->getArray("slots")->getObject(0)->has("writes")) << lines[4];
}

TEST_F(OrvfcdSimulatorTest, PowerCurveAndCounterFollowTheClock) {
    Start();
    // The simulator may call the clock from its own threads while the test moves it, hence the
    // atomic. It holds the bare tick count, and the function given to SetClock turns that back
    // into a time point.
    std::atomic<int64_t> now{At(12).time_since_epoch().count()};
    sim_->SetClock(
        [&] { return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(now.load())); });
    // Reads registers of the meter as numbers. Value i lies in bytes 3 + 2i and 4 + 2i, high byte
    // first. If the reply is too short the list is too, which the size checks below then catch.
    auto read = [&](int start, int count) {
        Bytes request = Serial(1, 3);
        SerialEntry(request, 2, kMeterLine);
        Slot(request, 2, RtuRead(5, 3, start, count));
        const Result r = ResultOf(Run(request), 2);
        std::vector<int> values;
        for (int i = 0; i < count && 3 + 2 * i + 1 < static_cast<int>(r.bytes.size()); ++i) {
            values.push_back(r.bytes[3 + 2 * i] << 8 | r.bytes[4 + 2 * i]);
        }
        return values;
    };
    struct Case {
        int hour, minute;
        int power;
    };
    // The curve is half a sine wave from 6:00 to 18:00: at 9:00 a quarter of it has passed and
    // 1000 * sin(pi / 4) is 707, at noon it peaks at 1000. At its edges and outside them the power
    // is 0.
    for (const Case c :
         std::vector<Case>{{3, 0, 0}, {6, 0, 0}, {9, 0, 707}, {12, 0, 1000}, {15, 0, 707}, {18, 30, 0}}) {
        SCOPED_TRACE(c.hour);
        now = At(c.hour, c.minute).time_since_epoch().count();
        EXPECT_EQ(read(0x0200, 1), std::vector<int>{c.power});
    }
    // From 11:30 to 12:30 the power is the same at both ends: the counter
    // grows by that power for one hour.
    now = At(11, 30).time_since_epoch().count();
    // Three registers: the power at 0x0200, then the counter's high and low words. The read also
    // fixes the point from which the next one counts.
    const std::vector<int> before = read(0x0200, 3);
    now = At(12, 30).time_since_epoch().count();
    const std::vector<int> after = read(0x0200, 3);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    // 11:30 is 5.5 hours into the 12 hours of daylight: 1000 * sin(82.5 degrees) rounds to 991.
    const int power = static_cast<int>(std::lround(1000 * std::sin(M_PI * 5.5 / 12)));
    EXPECT_EQ(after[0], power);
    const long counted_before = (static_cast<long>(before[1]) << 16) | before[2];
    const long counted_after = (static_cast<long>(after[1]) << 16) | after[2];
    // The counter must advance by the power at the two ends times the hour, about 991. The exact
    // area under the curve would be about 997 and fall outside the tolerance of 1, which is there
    // for rounding.
    EXPECT_NEAR(counted_after - counted_before, power, 1);
}

TEST_F(OrvfcdSimulatorTest, ControlSocketCommands) {
    Start();
    // One connection carries all commands of this test, so it also shows that the control socket
    // goes on after an error reply.
    const int fd = Connect(options_.control_path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ControlLine(fd, "count"), "ok 0");
    EXPECT_EQ(ControlLine(fd, "set 1 1 holding 0x0100 77"), "ok");
    // Registers may be given in decimal or hex: 256 is the 0x0100 that the line above set.
    EXPECT_EQ(ControlLine(fd, "get 1 1 holding 256"), "ok 77");
    // rfind with position 0 matches at the start of the text only, so this tests for a prefix and
    // leaves the wording after "error" free.
    EXPECT_EQ(ControlLine(fd, "get 1 9 holding 256").rfind("error", 0), 0u);
    EXPECT_EQ(ControlLine(fd, "frobnicate").rfind("error", 0), 0u);
    EXPECT_EQ(ControlLine(fd, "status 1 1").rfind("error", 0), 0u);
    EXPECT_EQ(ControlLine(fd, "help").rfind("ok ", 0), 0u);

    struct Case {
        const char* command;
        std::function<void(const Bytes&)> check;
    };
    // Each command is followed by the same good read, so what changes in the response is the
    // command's doing. The delay case merely checks that the exchange still succeeds.
    const std::vector<Case> cases = {
        {"status 1 1 8", [](const Bytes& r) { EXPECT_EQ(ResultOf(r, 1).bits, 8); }},
        {"length439 1 1 on", [](const Bytes& r) { EXPECT_EQ(ResultOf(r, 1).length, 439); }},
        {"badcrc 1 1 on", [](const Bytes& r) { EXPECT_FALSE(CrcFits(ResultOf(r, 1).bytes)); }},
        {"wrongslave 1 1 on", [](const Bytes& r) { EXPECT_EQ(ResultOf(r, 1).bytes.at(0), 2); }},
        {"daemonstatus 10", [](const Bytes& r) { EXPECT_EQ(StatusOf(r), 10); }},
        {"delay 100", [](const Bytes& r) { EXPECT_EQ(StatusOf(r), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(ControlLine(fd, c.command), "ok");
        const Bytes response = Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)));
        ASSERT_EQ(response.size(), 13739u);
        c.check(response);
        EXPECT_EQ(ControlLine(fd, "clear"), "ok");
    }
    // Taking the daemon's socket away leaves the control socket open; otherwise the command to
    // bring it back could not be sent.
    EXPECT_EQ(ControlLine(fd, "nosocket on"), "ok");
    EXPECT_EQ(Connect(options_.socket_path), -1);
    EXPECT_EQ(ControlLine(fd, "nosocket off"), "ok");
    EXPECT_EQ(Run(PcsRequest(RtuRead(1, 3, 0x0100, 1))).size(), 13739u);

    EXPECT_EQ(ControlLine(fd, "stall forever"), "ok");
    const int client = Connect(options_.socket_path);
    ASSERT_GE(client, 0);
    SendAll(client, PcsRequest(RtuRead(1, 3, 0x0100, 1)));
    // Counts requests that have arrived, which a held one has although it isn't answered yet. The
    // 6 cases, the read after "nosocket off" and this one make 8; the refused connection brought
    // no request. Waiting here makes sure that "stall off" releases a request that is really being
    // held.
    ASSERT_TRUE(sim_->WaitForRequests(cases.size() + 2, kWait));
    EXPECT_EQ(ControlLine(fd, "stall off"), "ok");
    EXPECT_EQ(ReadToEnd(client).size(), 13739u);
    ::close(client);
    // The released exchange counts as well, and control commands don't, so the count equals the
    // number of requests.
    EXPECT_EQ(ControlLine(fd, "count"), "ok " + std::to_string(cases.size() + 2));
    ::close(fd);
}

TEST_F(OrvfcdSimulatorTest, AStalledClientBlocksNeitherOthersNorStop) {
    // Far longer than the test may take, so the silent client is still connected during the checks
    // and isn't dropped by its time-out.
    options_.io_timeout = 60s;
    Start();
    // A client that connects and never sends.
    const int silent = Connect(options_.socket_path);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(StatusOf(Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)))), 0);

    // An exchange the simulator holds: stopping ends it without an answer.
    sim_->SetStall();
    const int stalled = Connect(options_.socket_path);
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(SendAll(stalled, PcsRequest(RtuRead(1, 3, 0x0100, 1))));
    // The silent client has sent nothing and doesn't count, so request 2 is the stalled one.
    // Without this wait Stop could come before the request is held and the test would prove
    // nothing.
    ASSERT_TRUE(sim_->WaitForRequests(2, kWait));
    // Stop runs on another thread so that the test can put a limit on how long it takes.
    auto stop = std::async(std::launch::async, [&] { sim_->Stop(); });
    // Generous: far below the stall (forever) and the 60 s I/O time-out.
    ASSERT_EQ(stop.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(ReadToEnd(stalled).empty());
    struct stat info {};
    EXPECT_NE(::stat(options_.socket_path.c_str(), &info), 0);
    ::close(stalled);
    ::close(silent);
}

TEST_F(OrvfcdSimulatorTest, AStallEndsAtItsTime) {
    Start();
    // The stall is given as a point on the steady clock, so it ends by itself and needs no
    // ClearFaults.
    sim_->SetStall(std::chrono::steady_clock::now() + 300ms);
    const auto before = std::chrono::steady_clock::now();
    const Bytes response = Run(PcsRequest(RtuRead(1, 3, 0x0100, 1)));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
    EXPECT_EQ(response.size(), 13739u);
    EXPECT_EQ(StatusOf(response), 0);
}

TEST(OrvfcdPlantTest, ReadsADeviceFile) {
    // Numbers may be written plainly or as hex text, as in "0xFFFF" next to 1 and 2. Fields are
    // mixed on purpose: some devices name a backend, and the LAN device leaves it out.
    const std::string text = R"({
      "utcOffsetMinutes": 540,
      "channels": [
        {"number": 1, "type": "serial", "devices": [
          {"address": 2, "backend": "rtu", "slave": 4, "baudCode": 4, "dataBitsCode": 8, "stopBitsCode": 1,
           "parityCode": 0, "holding": [{"start": "0x0100", "values": [1, 2, "0xFFFF"]}],
           "curve": {"register": "0x0100", "peak": 495, "sunrise": 5.5, "sunset": 19},
           "counter": {"table": "input", "register": 16, "words": 2, "lowWordFirst": 1, "start": 7, "scale": 0.1}},
          {"address": 3, "backend": "ascii", "ascii": {"0230": "0231"}}]},
        {"number": 2, "type": "lan", "devices": [{"address": 1, "unitId": 9, "port": 16001, "ip": "10.0.0.9"}]}
      ]})";
    const orvfsim::Plant plant = orvfsim::Plant::FromJson(text);
    EXPECT_EQ(plant.utc_offset_minutes, 540);
    ASSERT_EQ(plant.channels.size(), 2u);
    const auto& rtu = plant.channels[0].devices.at(0);
    EXPECT_EQ(rtu.slave_id, 4);
    EXPECT_EQ(rtu.baud_code, 4);
    EXPECT_EQ(rtu.holding.at(0).start, 0x0100);
    EXPECT_EQ(rtu.holding.at(0).values, (std::vector<uint16_t>{1, 2, 0xFFFF}));
    EXPECT_DOUBLE_EQ(rtu.curve.sunrise_hour, 5.5);
    EXPECT_EQ(rtu.counter.table, RegisterTable::kInput);
    EXPECT_TRUE(rtu.counter.low_word_first);
    EXPECT_EQ(plant.channels[0].devices.at(1).ascii_table.at("0230"), "0231");
    const auto& tcp = plant.channels[1].devices.at(0);
    // No backend is given for this device, so it comes from the channel's type. Its "unitId" ends
    // up in the same field as an RTU device's "slave".
    EXPECT_EQ(tcp.backend, orvfsim::Backend::kTcp);
    EXPECT_EQ(tcp.slave_id, 9);
    EXPECT_EQ(tcp.port, 16001);

    // In order: a root that isn't an object, channels that aren't a list, an unknown channel type,
    // an address above 31, an unknown backend, and text that breaks off. Each must be reported as
    // a runtime_error.
    for (const char* bad : {"[]", "{\"channels\": 3}", "{\"channels\": [{\"type\": \"bus\"}]}",
                            "{\"channels\": [{\"devices\": [{\"address\": 40}]}]}",
                            "{\"channels\": [{\"devices\": [{\"address\": 1, \"backend\": \"x\"}]}]}", "{"}) {
        EXPECT_THROW(orvfsim::Plant::FromJson(bad), std::runtime_error) << bad;
    }
}

// The sample plant answers the sample definitions' reads with values a
// plant of its size would show.
TEST(OrvfcdSamplePlantTest, AnswersTheSampleDefinitionsReads) {
    const orvfsim::Plant plant = orvfsim::Plant::FromFile(ORVF_SOURCE_DIR "/samples/orvfcd_sim_plant.json");
    char pattern[] = "/tmp/orvfsim.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    orvfsim::SimulatorOptions options;
    // No control or log path is set, so the daemon's socket is the one file to expect in the
    // folder.
    options.socket_path = std::string(pattern) + "/orvfcd.sock";
    OrvfcdSimulator sim(plant, options);
    ASSERT_TRUE(sim.Start());
    sim.SetClock([] { return At(3); });  // 12:00 in Tokyo

    // As the sample settings have it: 9600 baud, 8 data bits (code 3), one
    // stop bit, no parity. The PCS's definition reads from one register
    // below its variables' addresses (AddressOffset 1).
    Bytes request = Serial(1, 3);
    SerialEntry(request, 1, 3, 1000);
    SerialEntry(request, 2, 3, 2000);
    // Eight registers from 0x00FF run to 0x0106 and bring 16 data bytes, hence the length 3 + 16 +
    // 2 checked below.
    Slot(request, 1, RtuRead(1, 3, 0x00FF, 8));
    Slot(request, 2, RtuRead(2, 4, 0x0010, 2));
    const Bytes response = Exchange(options.socket_path, request);
    ASSERT_EQ(response.size(), 13739u);
    const Result pcs = ResultOf(response, 1);
    ASSERT_EQ(pcs.bits, 0);
    ASSERT_EQ(pcs.length, 3 + 16 + 2);
    const int power = pcs.bytes[3] << 8 | pcs.bytes[4];  // 0.1 kW
    // In steps of 0.1 kW this asks for more than 6.0 and at most 9.9 kW. A range is used because
    // the test is about plausible values for noon, not about one exact figure.
    EXPECT_GT(power, 60);
    EXPECT_LE(power, 99);
    // Bytes 9 and 10 are the fourth register of the reply, 3 + 2 * 3, which is 0x0102 when
    // counting from 0x00FF.
    const int alarms = pcs.bytes[9] << 8 | pcs.bytes[10];
    EXPECT_EQ(alarms, 0);
    const Result meter = ResultOf(response, 2);
    ASSERT_EQ(meter.bits, 0);
    ASSERT_EQ(meter.length, 3 + 4 + 2);
    // int32 low word first, in W.
    const int watts = (meter.bytes[5] << 24) | (meter.bytes[6] << 16) | (meter.bytes[3] << 8) | meter.bytes[4];
    // More than 30 kW and at most 59.4 kW. With the two words swapped the value would almost
    // surely fall outside this range, so the word order is tested too.
    EXPECT_GT(watts, 30000);
    EXPECT_LE(watts, 59400);
    sim.Stop();
    ::rmdir(pattern);
}

#ifdef ORVFCD_SIM
TEST(OrvfcdSimProgramTest, HelpDocumentsOptionsFileAndFaults) {
    // ORVFCD_SIM is a string literal with the program's path, joined to the option at compile
    // time.
    FILE* pipe = ::popen(ORVFCD_SIM " --help", "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char chunk[1024];
    // Reads to the end of the output before pclose, so the program can write all of its help and
    // its exit status is its own.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0);
    for (const char* word : {"--socket",    "--plant",   "--control",      "--log",     "\"channels\"", "\"curve\"",
                             "\"counter\"", "\"ascii\"", "status CH ADDR", "length439", "badcrc",       "wrongslave",
                             "delay",       "busy",      "close",          "partial",   "stall",        "nosocket",
                             "clear",       "get CH",    "set CH",         "count"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
}

// The program as the sample plant is run with it: it serves, logs and takes
// control commands until SIGTERM, then removes its sockets.
TEST(OrvfcdSimProgramTest, ServesTheSamplePlantUntilTerminated) {
    char pattern[] = "/tmp/orvfsim.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string socket_path = dir + "/orvfcd.sock", control = dir + "/control.sock", log = dir + "/log.jsonl";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child becomes the simulator program. If that fails, _exit ends it at once with 127, so
    // it neither runs on into the test nor flushes output buffered by the parent.
    if (child == 0) {
        ::execl(ORVFCD_SIM, ORVFCD_SIM, "--socket", socket_path.c_str(), "--plant",
                ORVF_SOURCE_DIR "/samples/orvfcd_sim_plant.json", "--control", control.c_str(), "--log", log.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Both sockets are bound before the program serves; wait for them.
    int control_fd = -1;
    // Connect fails until the program has bound its control socket, so it is tried again every 20
    // ms up to the deadline. poll without descriptors serves as the sleep.
    for (const auto deadline = std::chrono::steady_clock::now() + kWait;
         control_fd < 0 && std::chrono::steady_clock::now() < deadline;) {
        control_fd = Connect(control);
        if (control_fd < 0) ::poll(nullptr, 0, 20);
    }
    ASSERT_GE(control_fd, 0);
    // Changes a register through one socket and reads it back through the other, which shows that
    // both work on the same plant.
    EXPECT_EQ(ControlLine(control_fd, "set 1 1 holding 0x0103 2"), "ok");

    Bytes request = Serial(1, 3);
    SerialEntry(request, 1, 3);
    Slot(request, 1, RtuRead(1, 3, 0x0103, 1));
    const Result alarms = ResultOf(Exchange(socket_path, request), 1);
    EXPECT_EQ(alarms.bits, 0);
    EXPECT_EQ(Bytes(alarms.bytes.begin(), alarms.bytes.begin() + 5), (Bytes{1, 3, 2, 0, 2}));
    EXPECT_EQ(ControlLine(control_fd, "count"), "ok 1");
    ::close(control_fd);

    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    // Waits until the program has really ended. Before that its sockets might still exist and its
    // log might be incomplete. The status then tells a normal exit with 0 from death by the
    // signal.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat info{};
    EXPECT_NE(::stat(socket_path.c_str(), &info), 0);
    EXPECT_NE(::stat(control.c_str(), &info), 0);
    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The query is matched as the program writes it, with no space after the colon.
    EXPECT_NE(line.find("\"query\":\"" + Hex(RtuRead(1, 3, 0x0103, 1)) + "\""), std::string::npos) << line;
    // The program removes its sockets but keeps its log, so the test deletes that before the
    // folder.
    std::remove(log.c_str());
    ::rmdir(dir.c_str());
}
#endif

}  // namespace
