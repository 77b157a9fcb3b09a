// The daemon's side of the exchange against the simulated communication
// daemon, which reads every request with its own idea of the layout and
// answers from libmodbus register maps: request buffers built from plant
// settings by the daemon's own code reach it byte for byte where the layout
// puts them, and every outcome of an exchange comes back with its code.

#include "OrvfcdSimulator.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/CheckSum.h"
#include "foundation/Channel.h"
#include "rs485/ComSocketPeerPolicy.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/DeviceDescriptionTestSupport.h"
#include "rs485/ExchangeTestSupport.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/LoggingInfoDevice.h"
#include "rs485/RS485AccessRequest.h"
#include "rs485/RS485DeviceSetPortParamsUtility.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace description_test;
using exchange_test::RecordingCallback;
using exchange_test::TestRequest;
using Data = DeviceComProcessAccessData;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// SocketPath() maps this value to a place under the test root, and the simulator listens at that
// mapped path while the setting keeps the plain one.
const char* const kSocketSetting = "/run/orvfcd/orvalen.com";
// A deadline for what comes at once, not an expectation.
constexpr milliseconds kWait(30000);

constexpr int kSerialChannel = 1;
constexpr int kLanChannel = 2;
// Modbus address of an entry of the description helpers: its number + 100.
constexpr int kModbusOffset = 100;
// Differs from both the address (31) and the Modbus address (131) of the LAN device, so a request
// with either of those in its unit field would fail the comparison.
constexpr int kUnitId = 7;

// A read of two holding registers from 0 as the slot carries it: the
// frame's length, then the frame.
Bytes RtuQuery(int slave) {
    // Register start and count go high byte first, as Modbus has them. The CRC is taken over these
    // six bytes before the frame grows and is appended low byte first, which makes 8. With the
    // length {8, 0} in front the command has 10 bytes, the number the serial test compares.
    Bytes frame = {static_cast<std::uint8_t>(slave), 3, 0, 0, 0, 2};
    const std::uint16_t crc = CheckSum::Crc16ModbusValue(frame.data(), static_cast<std::uint32_t>(frame.size()));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    Bytes command = {static_cast<std::uint8_t>(frame.size()), 0};
    command.insert(command.end(), frame.begin(), frame.end());
    return command;
}

Bytes TcpQuery(int unit) {
    // Modbus TCP carries no CRC. Its header comes first instead: transaction 1, protocol 0 and a
    // length of 6, which counts the unit, the function and the four bytes after them. The frame is
    // 12 bytes long, so the slot gets {12, 0} and then the frame.
    const Bytes frame = {0, 1, 0, 0, 0, 6, static_cast<std::uint8_t>(unit), 3, 0, 0, 0, 2};
    Bytes command = {static_cast<std::uint8_t>(frame.size()), 0};
    command.insert(command.end(), frame.begin(), frame.end());
    return command;
}

orvfsim::DeviceConfig SimDevice(int address, orvfsim::Backend backend, int slave) {
    orvfsim::DeviceConfig device;
    device.address = address;
    device.backend = backend;
    device.slave_id = slave;
    // What the description helpers configure: 8 data bits, one stop bit,
    // even parity, 9600 bit/s.
    device.baud_code = 3;
    device.data_bits_code = 3;
    device.stop_bits_code = 0;
    device.parity_code = 0;
    // The first register has the address in its low byte, 0x121F for address 31, so a reply shows
    // which device's map it was read from. An address above 255 would carry into the 0x12.
    device.holding.push_back({0, {static_cast<std::uint16_t>(0x1200 + address), 0x5678}});
    return device;
}

// Fixture that describes one plant twice: in the daemon's settings, from which the requests are
// built, and in the simulator's configuration, from which they are answered. Addresses, slave and
// unit ids and line settings are written separately for each side, so a change to one needs the
// same change in the other.
class ComDaemonWireTest : public ::testing::Test {
protected:
    // The order matters: the socket's directory is there before the simulator starts, and the
    // plant is loaded before channels are created from its entries. A fatal failure on the way
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("ComSocketPath", kSocketSetting));
        std::filesystem::create_directories(std::filesystem::path(SocketPath()).parent_path());
        InstallDefinition("Pcs.xml", SampleText(kSamplePcs));
        // Serial channel 1 with devices 1 and 31, LAN channel 2 (Modbus TCP)
        // with device 31; the plant's device list gives address 31 of the
        // serial channel its time-out.
        LoadPlant(description_test::Channel(kSerialChannel, Address(1) + Address(31)) +
                      description_test::Channel(kLanChannel,
                              Address(31, "<unitId>" + std::to_string(kUnitId) +
                                              "</unitId><ipAddressHostAddress>31</ipAddressHostAddress>"),
                              255, "192.168.10."),
                  PcsParameters(kSerialChannel, 31, 1000, 0, 0));
        // The entry indexes follow the order in which LoadPlant was given the channels: 0 is
        // serial channel 1, 1 is LAN channel 2. Swapping them there would swap them here, which
        // the device counts below would show.
        serial_ = LoggingInfoChannel::Create(ChannelEntry(0));
        lan_ = LoggingInfoChannel::Create(ChannelEntry(1));
        ASSERT_TRUE(serial_ && lan_);
        ASSERT_EQ(2u, serial_->GetDevices().size());
        ASSERT_EQ(1u, lan_->GetDevices().size());

        orvfsim::Plant plant;
        auto& serial = plant.AddChannel(kSerialChannel, 1);
        // The slave ids, 101 and 131, have to equal what GetModbusAddress() gives for the two
        // devices, because Request() puts that value into the query.
        serial.devices.push_back(SimDevice(1, orvfsim::Backend::kRtu, 1 + kModbusOffset));
        serial.devices.push_back(SimDevice(31, orvfsim::Backend::kRtu, 31 + kModbusOffset));
        auto& lan = plant.AddChannel(kLanChannel, 2);
        auto tcp = SimDevice(31, orvfsim::Backend::kTcp, kUnitId);
        tcp.port = 502;
        // The channel's prefix "192.168.10." followed by the device's host address 31, both given
        // to LoadPlant above.
        tcp.ip = "192.168.10.31";
        lan.devices.push_back(tcp);
        orvfsim::SimulatorOptions options;
        options.socket_path = SocketPath();
        simulator_ = std::make_unique<orvfsim::OrvfcdSimulator>(plant, options);
        std::string error;
        ASSERT_TRUE(simulator_->Start(&error)) << error;
    }

    void TearDown() override {
        // Null when SetUp failed before it made the simulator.
        if (simulator_) simulator_->Stop();
    }

    std::string SocketPath() const { return root_.PathOf(kSocketSetting); }

    // The channel's request as the channel controller builds it: every
    // device's entry, the channel number and baud code of a serial body, and
    // a read query in the slots of the addresses given.
    static std::unique_ptr<Data> Request(const LoggingInfoChannel& channel, const std::vector<int>& queried) {
        auto data = std::make_unique<Data>(channel.GetChannelNumber(), channel.GetChannelType());
        const bool serial = channel.GetChannelType() == Data::kChannelTypeSerial;
        if (serial) {
            Data::WriteInt32(data->GetBuffer() + Data::kSerialChannelNumberOffset, channel.GetChannelNumber());
            data->GetBuffer()[Data::kSerialBaudRateOffset] = static_cast<std::uint8_t>(channel.GetBaudRate());
        }
        for (const auto& device : channel.GetDevices()) {
            const int address = device->GetAddress();
            if (serial) {
                RS485DeviceSetPortParamsUtility::SetPortParams(data->GetPortEntry(address), *device);
            } else {
                RS485DeviceSetPortParamsUtility::SetLanParams(data->GetLanEntry(address), *device);
            }
            // Every device gets its entry above, but only a queried one gets a command: a request
            // for {31} on the serial channel still describes device 1 and leaves its slot alone. A
            // queried address that no device of the channel has is passed over without a failure.
            for (int wanted : queried) {
                if (wanted != address) continue;
                const Bytes query = serial ? RtuQuery(device->GetModbusAddress()) : TcpQuery(device->GetUnitId());
                std::uint8_t* slot = data->GetCommandSlot(address);
                slot[Data::kCommandSlotAddressOffset] = static_cast<std::uint8_t>(address);
                std::memcpy(slot + Data::kCommandOffset, query.data(), query.size());
            }
        }
        return data;
    }

    // Runs one exchange and hands back what the callback recorded. Code 1 marks an exchange that
    // reported nothing; the check is not fatal, so the caller's own comparison follows and names
    // the code it wanted.
    static RecordingCallback::Call Exchange(const Data& data, const std::function<void(TestRequest*)>& adjust = {}) {
        const auto call = exchange_test::ExchangeOnWorker(data, adjust);
        EXPECT_NE(1, call.code) << "no outcome";
        return call;
    }

    // Copies one address's slot out of the response. There must be a response to read, so the
    // tests assert kCodeSuccess before they call this.
    static Bytes ResultSlot(const RecordingCallback::Call& call, int address) {
        const std::uint8_t* slot = Data::GetResultSlot(call.response.data(), address);
        return Bytes(slot, slot + Data::kResultSlotSize);
    }

    // Members are destroyed in reverse order, so the simulator goes first and the root that holds
    // its socket goes last.
    TestRoot root_;
    std::unique_ptr<LoggingInfoChannel> serial_;
    std::unique_ptr<LoggingInfoChannel> lan_;
    std::unique_ptr<orvfsim::OrvfcdSimulator> simulator_;
};

TEST_F(ComDaemonWireTest, ASerialRequestArrivesWholeWithItsEntriesAndSlotsWhereTheDaemonReadsThem) {
    const auto data = Request(*serial_, {1, 31});
    // The size follows from the offsets checked below. Entries of 7 bytes with the last at 279 put
    // the first at 69, and they end at 286. From there 31 slots of 129 bytes, the last at 4156,
    // reach 286 + 3999 = 4285.
    ASSERT_EQ(4285, data->GetSize());
    // The buffer is smaller than the request's 4285 bytes, so the comparison below also covers a
    // request that one write need not take whole.
    const auto call = Exchange(*data, [](TestRequest* request) { request->send_buffer = 2048; });
    ASSERT_EQ(RS485AccessRequest::kCodeSuccess, call.code);

    const auto record = simulator_->WaitForExchange(1, kWait);
    ASSERT_TRUE(record);
    EXPECT_EQ(4285, record->declared_size);
    EXPECT_EQ(4285u, record->received_size);
    EXPECT_TRUE(record->request == Bytes(data->GetBuffer(), data->GetBuffer() + data->GetSize()))
        << "the request is not what the daemon sent, byte for byte";
    EXPECT_EQ(1, record->channel_type);
    EXPECT_EQ(kSerialChannel, record->header_channel);
    EXPECT_EQ(kSerialChannel, record->body_channel);
    EXPECT_EQ(3, record->baud_code);

    // Address 31: 8 data bits, one stop bit, even parity, 1000 ms, no
    // delimiter, interval 20 in 50 ms steps, in the last entry (bytes 279 to
    // 285); address 1 has no time-out in the plant's device list.
    ASSERT_EQ(31u, record->port_entries.size());
    const auto& last = record->port_entries[30];
    EXPECT_EQ(31, last.address);
    EXPECT_EQ(0x13, last.line);
    EXPECT_EQ(1000, last.timeout_ms);
    EXPECT_EQ(0, last.delimiter_type);
    EXPECT_EQ(0, last.delimiter_bytes);
    EXPECT_EQ(250, last.interval);
    // The time-out is stored low byte first: 1000 is 0x03E8 and so reads E8 03.
    EXPECT_EQ((Bytes{31, 0x13, 0xE8, 0x03, 0, 0, 250}),
              Bytes(record->request.begin() + 279, record->request.begin() + 286));
    EXPECT_EQ(1, record->port_entries[0].address);
    EXPECT_EQ(0, record->port_entries[0].timeout_ms);
    // Entries are placed by address, entry i belonging to address i + 1. Addresses 2 to 30 have no
    // device here, so their entries must have stayed zero.
    for (int i = 1; i < 30; ++i) EXPECT_EQ(0, record->port_entries[i].address) << "entry " << i + 1;

    // Both queries routed by their slots (the last one at 4156 to 4284), each
    // answered by its own register map into its own result slot.
    ASSERT_EQ(2u, record->slots.size());
    EXPECT_EQ(31, record->request[4156]);
    for (const auto& slot : record->slots) {
        const int address = slot.address;
        SCOPED_TRACE("address " + std::to_string(address));
        EXPECT_TRUE(Bytes(slot.raw.begin(), slot.raw.begin() + 10) == RtuQuery(address + kModbusOffset));
        const Bytes result = ResultSlot(call, address);
        // Slave, function, byte count, four data bytes and two CRC bytes. The length is asserted
        // before the reply is cut out and indexed.
        ASSERT_EQ(9, Data::ReadInt16(result.data() + Data::kResultLengthOffset));
        EXPECT_EQ(0, result[Data::kResultStatusOffset]);
        const Bytes reply(result.begin() + Data::kResultDataOffset, result.begin() + Data::kResultDataOffset + 9);
        EXPECT_TRUE(reply == slot.reply);
        EXPECT_EQ((Bytes{static_cast<std::uint8_t>(address + kModbusOffset), 3, 4, 0x12,
                         static_cast<std::uint8_t>(address), 0x56, 0x78}),
                  Bytes(reply.begin(), reply.begin() + 7));
        // The CRC covers the 7 bytes before it and comes low byte first, as in the query.
        EXPECT_EQ(CheckSum::Crc16ModbusValue(reply.data(), 7), reply[7] | (reply[8] << 8));
    }
    // The result slot of address 31 ends the response (bytes 13298 to 13738).
    EXPECT_EQ(Data::kResponseSize, 13298u + Data::kResultSlotSize);
    EXPECT_EQ(9, Data::ReadInt16(call.response.data() + 13298));
}

TEST_F(ComDaemonWireTest, ALanRequestCarriesTheDevicesAddressPortAndUnit) {
    const auto data = Request(*lan_, {31});
    ASSERT_EQ(4966, data->GetSize());
    const auto call = Exchange(*data);
    ASSERT_EQ(RS485AccessRequest::kCodeSuccess, call.code);

    const auto record = simulator_->WaitForExchange(1, kWait);
    ASSERT_TRUE(record);
    EXPECT_EQ(4966, record->declared_size);
    EXPECT_EQ(4966u, record->received_size);
    EXPECT_EQ(2, record->channel_type);
    EXPECT_EQ(kLanChannel, record->header_channel);
    ASSERT_EQ(31u, record->lan_entries.size());
    const auto& entry = record->lan_entries[30];
    EXPECT_EQ(31, entry.address);
    EXPECT_EQ("192.168.10.31", entry.ip);
    EXPECT_EQ(502, entry.port);
    EXPECT_EQ(kUnitId, entry.unit_id);

    ASSERT_EQ(1u, record->slots.size());
    const Bytes result = ResultSlot(call, 31);
    const int length = Data::ReadInt16(result.data() + Data::kResultLengthOffset);
    // Fatal, because the comparison below uses the length as the end of its range.
    ASSERT_EQ(13, length);  // MBAP header, unit, function, count, two registers
    EXPECT_EQ(0, result[Data::kResultStatusOffset]);
    // The header repeats transaction 1 from the query, but its length is now 7: unit, function,
    // count and four data bytes. The registers are 0x121F and 0x5678, so the fourth byte from the
    // end is the address.
    EXPECT_EQ((Bytes{0, 1, 0, 0, 0, 7, kUnitId, 3, 4, 0x12, 31, 0x56, 0x78}),
              Bytes(result.begin() + Data::kResultDataOffset, result.begin() + Data::kResultDataOffset + length));
}

// Every outcome of an exchange with the daemon, each reported once.
TEST_F(ComDaemonWireTest, EveryOutcomeOfAnExchangeComesBackWithItsCode) {
    // One row of the table: fault changes the simulator and adjust changes the client's request,
    // and either may be empty. A requests_seen of 0 means that the exchange has to fail before any
    // request reaches the daemon.
    struct Case {
        const char* name;
        std::function<void(orvfsim::OrvfcdSimulator&)> fault;
        std::function<void(TestRequest*)> adjust;
        int code;
        std::size_t requests_seen;
    };
    // Cuts only the second time-out to 300 ms, so the stalled daemon ends the exchange soon while
    // the first time-out keeps its 30 seconds.
    const auto short_read = [](TestRequest* request) { request->SetTimeouts(kWait, milliseconds(300)); };
    // The refused peer needs no second user: the policy lists only the uid one above the test's
    // own. That holds for a test run as root too, since an explicit list does not add uid 0. The
    // last two rows expect success because a busy status or a short response is still an answer,
    // and the caller learns of it from the response.
    const std::vector<Case> cases = {
        {"socket not made", {}, [](TestRequest* request) { request->fail_socket = true; },
         RS485AccessRequest::kCodeSocketFailed, 0},
        {"no daemon socket", [](orvfsim::OrvfcdSimulator& s) { ASSERT_TRUE(s.SetNoSocket(true)); }, {},
         RS485AccessRequest::kCodeConnectFailed, 0},
        {"peer of another user",
         {},
         [](TestRequest* request) { request->SetPeerPolicy(ComSocketPeerPolicy({::geteuid() + 1})); },
         RS485AccessRequest::kCodeConnectFailed,
         0},
        {"daemon stalls", [](orvfsim::OrvfcdSimulator& s) { s.SetStall(); }, short_read,
         RS485AccessRequest::kCodeReadFailed, 1},
        {"daemon closes without a reply", [](orvfsim::OrvfcdSimulator& s) { s.SetCloseWithoutReply(true); }, {},
         RS485AccessRequest::kCodeReadFailed, 1},
        {"daemon busy", [](orvfsim::OrvfcdSimulator& s) { s.SetDaemonStatus(10); }, {},
         RS485AccessRequest::kCodeSuccess, 1},
        {"100 bytes of a response", [](orvfsim::OrvfcdSimulator& s) { s.SetPartialResponse(true); }, {},
         RS485AccessRequest::kCodeSuccess, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simulator_->ClearFaults();
        // Counted anew for each row, because one simulator serves the whole table and its count
        // goes on growing.
        const std::size_t before = simulator_->RequestCount();
        if (c.fault) c.fault(*simulator_);
        const auto call = Exchange(*Request(*serial_, {31}), c.adjust);
        EXPECT_EQ(c.code, call.code);
        EXPECT_EQ(c.code == RS485AccessRequest::kCodeSuccess, call.has_response);
        if (c.requests_seen > 0) {
            // A failed read can end the client's side early, so the request is waited for and not
            // just counted.
            EXPECT_TRUE(simulator_->WaitForRequests(before + c.requests_seen, kWait));
        }
        simulator_->ClearFaults();
        if (c.requests_seen == 0) {
            EXPECT_EQ(before, simulator_->RequestCount());
        }
    }
}

TEST_F(ComDaemonWireTest, AShortResponseIsStillAResultWithItsStatusAndZerosAfterIt) {
    simulator_->SetPartialResponse(true);
    const auto call = Exchange(*Request(*serial_, {31}));
    ASSERT_EQ(RS485AccessRequest::kCodeSuccess, call.code);
    EXPECT_EQ(0, Data::ReadInt32(call.response.data() + Data::kResponseStatusOffset));
    // Stops at the first wrong byte, which keeps a badly filled buffer from reporting thousands of
    // failures.
    for (std::size_t i = 100; i < call.response.size(); ++i) ASSERT_EQ(0, call.response[i]) << "byte " << i;

    // Without this the busy answer would be cut to 100 bytes as well.
    simulator_->ClearFaults();
    simulator_->SetDaemonStatus(10);
    const auto busy = Exchange(*Request(*serial_, {31}));
    ASSERT_EQ(RS485AccessRequest::kCodeSuccess, busy.code);
    EXPECT_EQ(Data::kResponseStatusBusy, Data::ReadInt32(busy.response.data() + Data::kResponseStatusOffset));
}

}  // namespace
}  // namespace orvf
