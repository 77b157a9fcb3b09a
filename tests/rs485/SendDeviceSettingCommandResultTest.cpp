// The echo check of settings writes: Modbus RTU and Modbus TCP replies each
// at their own offsets, what is compared and what is not, short or missing
// data, and protocols that have no echo check.

#include "rs485/SendDeviceSettingCommandResult.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devicedef/DefinitionDevice.h"
#include "foundation/ByteDataHolder.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using Bytes = std::vector<unsigned char>;

// The three leading bytes, count and status, are part of this size, so a slot has room for 438
// received bytes. The log expectations below show the same number as the rcv size.
constexpr int kResultSlotSize = 441;

// An empty vector may hand out a null data pointer, which memcpy must not be given even for zero
// bytes, hence the test before the copy.
std::shared_ptr<ByteDataHolder> Holder(const Bytes& bytes) {
    auto holder = std::make_shared<ByteDataHolder>(static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(holder->data, bytes.data(), bytes.size());
    return holder;
}

// A query as the frame rules build it: the int16 frame length, the frame.
std::shared_ptr<ByteDataHolder> Query(const Bytes& frame) {
    // The length is written low byte first with a fixed zero high byte, so a frame may have at
    // most 255 bytes. The 8-byte kRtuWriteOne becomes 08 00 and the frame, 10 bytes together.
    Bytes bytes = {static_cast<unsigned char>(frame.size()), 0};
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    return Holder(bytes);
}

// A copy of a result slot: the int16 received count, the status byte, the
// received bytes, zeros to the slot's size.
std::shared_ptr<ByteDataHolder> Slot(const Bytes& received, int count) {
    // Bytes that were not received stay zero, so a reply shorter than the compared part is
    // compared against zeros, not against leftovers.
    Bytes bytes(kResultSlotSize, 0);
    // The count is set apart from the size of received, so a case can claim fewer bytes than the
    // slot really carries. Only the low byte is filled, which limits it to 255.
    bytes[0] = static_cast<unsigned char>(count);
    if (!received.empty()) std::memcpy(bytes.data() + 3, received.data(), received.size());
    return Holder(bytes);
}

// Write 0x04D2 into register 5 of device 1; write two registers from 8.
const Bytes kRtuWriteOne = {0x01, 0x06, 0x00, 0x05, 0x04, 0xD2, 0x1A, 0x5E};
// Function 0x10, start register 8, two registers, four data bytes holding 1 and 2, then the check
// bytes.
const Bytes kRtuWriteMany = {0x01, 0x10, 0x00, 0x08, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02, 0xB2, 0x3C};
// The reply to a multiple write repeats only start and register count, then its own check bytes,
// so from the seventh byte on it differs from the query even when the device accepted it.
const Bytes kRtuWriteManyEcho = {0x01, 0x10, 0x00, 0x08, 0x00, 0x02, 0xC1, 0xCA};
// The same single write over TCP: transaction 7, protocol 0, length 6,
// unit 1, then the PDU.
const Bytes kTcpWriteOne = {0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x00, 0x05, 0x04, 0xD2};

// root_ is a member and therefore exists before SetUp stores the setting. Level 0 is needed
// because MissingAndShortData also counts a [D] line.
class SendDeviceSettingCommandResultTest : public ::testing::Test {
protected:
    void SetUp() override { LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0"); }

    TestRoot root_;
};

// sent_frame is given without its length prefix, which Query adds. count goes into the slot
// unchanged, whatever the size of received.
struct EchoCase {
    const char* name;
    const std::string protocol;
    Bytes sent_frame;
    Bytes received;
    int count;
    bool echoed;
};

TEST_F(SendDeviceSettingCommandResultTest, TheEchoIsComparedWhereTheProtocolPutsIt) {
    // Takes the frame by value, so the shared constants stay as they are. Calls can be nested to
    // change two bytes, as the TCP unit and transaction case does.
    auto changed = [](Bytes bytes, std::size_t index, unsigned char value) {
        bytes[index] = value;
        return bytes;
    };
    // The function code is frame byte 1 in RTU and byte 7 in TCP. With the prefixes that is query
    // byte 3 against slot byte 4, and 9 against 10. In the last row RTU offsets find 0x07 in byte
    // 1, part of the transaction number and neither 0x06 nor 0x10, so equal headers do not pass as
    // an echo.
    const std::vector<EchoCase> cases = {
        {"RTU single write echoed", "ModbusRTU", kRtuWriteOne, kRtuWriteOne, 8, true},
        {"RTU value low byte differs", "ModbusRTU", kRtuWriteOne, changed(kRtuWriteOne, 5, 0xD3), 8, false},
        {"RTU register address differs", "ModbusRTU", kRtuWriteOne, changed(kRtuWriteOne, 3, 0x06), 8, false},
        {"RTU function differs", "ModbusRTU", kRtuWriteOne, changed(kRtuWriteOne, 1, 0x86), 8, false},
        {"RTU device address not compared", "ModbusRTU", kRtuWriteOne, changed(kRtuWriteOne, 0, 0x09), 8, true},
        {"RTU check bytes not compared", "ModbusRTU", kRtuWriteOne, changed(kRtuWriteOne, 7, 0x00), 8, true},
        {"RTU received count 0 still compares: echo", "ModbusRTU", kRtuWriteOne, kRtuWriteOne, 0, true},
        {"RTU received count 0 still compares: nothing", "ModbusRTU", kRtuWriteOne, {}, 0, false},
        {"RTU multiple write echoed", "ModbusRTU", kRtuWriteMany, kRtuWriteManyEcho, 8, true},
        {"RTU multiple write, count differs", "ModbusRTU", kRtuWriteMany, changed(kRtuWriteManyEcho, 5, 0x03), 8,
         false},
        {"RTU read is no write", "ModbusRTU", {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B},
         {0x01, 0x03, 0x00, 0x00, 0x00, 0x02}, 6, false},
        {"TCP single write echoed", "ModbusTCP", kTcpWriteOne, kTcpWriteOne, 12, true},
        {"TCP value low byte differs", "ModbusTCP", kTcpWriteOne, changed(kTcpWriteOne, 11, 0xD3), 12, false},
        {"TCP function differs", "ModbusTCP", kTcpWriteOne, changed(kTcpWriteOne, 7, 0x86), 12, false},
        {"TCP unit id and transaction not compared", "ModbusTCP", kTcpWriteOne,
         changed(changed(kTcpWriteOne, 6, 0x02), 1, 0x08), 12, true},
        // The RTU offsets land in the TCP header, which both frames share.
        {"TCP frame read with RTU offsets", "ModbusRTU", kTcpWriteOne, changed(kTcpWriteOne, 11, 0xD3), 12, false},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        SendDeviceSettingCommandResult result(Query(c.sent_frame), c.protocol);
        // Depends on the protocol alone: the read query and the TCP frame labelled as RTU are
        // checkable too, and only the comparison answers false.
        EXPECT_TRUE(result.IsCheckable());
        EXPECT_EQ(result.CheckReceivedData(Slot(c.received, c.count)), c.echoed);
    }
}

TEST_F(SendDeviceSettingCommandResultTest, MissingAndShortData) {
    LogCapture capture;
    SendDeviceSettingCommandResult rtu(Query(kRtuWriteOne), "ModbusRTU");
    // This null reply and the null query on the next line give the two "dat null" lines counted
    // below.
    EXPECT_FALSE(rtu.CheckReceivedData(nullptr));
    EXPECT_FALSE(SendDeviceSettingCommandResult(nullptr, "ModbusRTU").CheckReceivedData(Slot(kRtuWriteOne, 8)));
    // Three bytes end before the function code at query byte 3, so the general size check refuses
    // the query with snd:3.
    EXPECT_FALSE(SendDeviceSettingCommandResult(Holder({0x08, 0x00, 0x01}), "ModbusRTU")
                     .CheckReceivedData(Slot(kRtuWriteOne, 8)));
    // Eight bytes reach the function code but end before the low value byte at slot byte 8, so the
    // refusal comes from ResultFunction06, with 10 bytes sent and 8 received.
    EXPECT_FALSE(rtu.CheckReceivedData(Holder({0x08, 0x00, 0x00, 0x01, 0x06, 0x00, 0x05, 0x04})));
    EXPECT_FALSE(rtu.ResultFunction16(nullptr));
    // A TCP query cut after its function code.
    EXPECT_FALSE(SendDeviceSettingCommandResult(Query(Bytes(kTcpWriteOne.begin(), kTcpWriteOne.begin() + 9)),
                                                "ModbusTCP")
                     .CheckReceivedData(Slot(kTcpWriteOne, 12)));
    // A read: false, with no size line.
    EXPECT_FALSE(SendDeviceSettingCommandResult(Query({0x01, 0x03}), "ModbusRTU")
                     .CheckReceivedData(Slot({0x01, 0x03}, 2)));
    // The log line shows the whole query and count-many bytes from the
    // reply's function code.
    EXPECT_TRUE(rtu.CheckReceivedData(Slot(kRtuWriteOne, 3)));
    // Finish comes after the last call under test, since the counts below cover the whole
    // sequence.
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] SndDevSettingCmdRt CheckReceivedData dat null"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SndDevSettingCmdRt CheckReceivedData size err snd:3, rcv:441"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SndDevSettingCmdRt ResultFunction06 size:10, size:8"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SndDevSettingCmdRt ResultFunction16 dat null"), 1u) << log;
    // The cut TCP query is 2 prefix bytes and 9 frame bytes. Its function code is still there, so
    // the write check is entered and finds the rest missing.
    EXPECT_EQ(LogCapture::Count(log, "[E] SndDevSettingCmdRt ResultFunction06 size:11, size:441"), 1u) << log;
    // Four bytes just include the function code of an RTU query, so the read is turned down for
    // its function and not for its size.
    EXPECT_EQ(LogCapture::Count(log, "size err snd:4, rcv:441"), 0u) << log;
    // A count of 3 limits the logged reply to 06 00 05, and the line end in the expected text
    // proves that nothing follows. The comparison itself still used the value bytes beyond that
    // count.
    EXPECT_EQ(LogCapture::Count(log, "[D] SndDevSettingCmdRt CheckReceivedData snd_data:0800010600050"
                                     "4d21a5e, rcv_data:060005\n"),
              1u)
        << log;
}

TEST_F(SendDeviceSettingCommandResultTest, ProtocolsWithoutAnEchoCheckAreRefused) {
    const auto tcp_definition = testing_support::LoadTestDefinition("HarborMetering_HM-300TCP.xml");
    ASSERT_TRUE(tcp_definition);
    // The protocol is taken from the definition here, not passed as text.
    const auto from_tcp = SendDeviceSettingCommandResult::ForDefinition(Query(kTcpWriteOne), tcp_definition.get());
    EXPECT_EQ(from_tcp->GetProtocol(), "ModbusTCP");
    EXPECT_TRUE(from_tcp->CheckReceivedData(Slot(kTcpWriteOne, 12)));

    LogCapture capture;
    SendDeviceSettingCommandResult ascii(Query(kRtuWriteOne), "ASCII");
    EXPECT_FALSE(ascii.IsCheckable());
    EXPECT_FALSE(ascii.CheckReceivedData(Slot(kRtuWriteOne, 8)));
    // Called directly, the function check refuses the protocol as well and logs under its own
    // name, so it does not rely on CheckReceivedData having run first.
    EXPECT_FALSE(ascii.ResultFunction06(Slot(kRtuWriteOne, 8)));
    // Without a definition the protocol is empty, which is where the line with the empty brackets
    // comes from.
    const auto unknown = SendDeviceSettingCommandResult::ForDefinition(Query(kRtuWriteOne), nullptr);
    EXPECT_FALSE(unknown->IsCheckable());
    EXPECT_FALSE(unknown->CheckReceivedData(Slot(kRtuWriteOne, 8)));
    // The protocol name is compared with its case.
    EXPECT_FALSE(SendDeviceSettingCommandResult(Query(kRtuWriteOne), "modbusrtu").IsCheckable());
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] SndDevSettingCmdRt CheckReceivedData protocol [ASCII] has no echo check."),
              1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SndDevSettingCmdRt ResultFunction06 protocol [ASCII] has no echo check."),
              1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SndDevSettingCmdRt CheckReceivedData protocol [] has no echo check."), 1u)
        << log;
}

}  // namespace
}  // namespace orvf
