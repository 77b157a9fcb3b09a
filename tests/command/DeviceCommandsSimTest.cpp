// The device commands end to end: a request over HTTP on loopback, the
// command, the logging manager and its channel controllers, the simulated
// communication daemon and back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "OrvfcdSimulator.h"
#include "command/LoggerLifecycleControl.h"
#include "command/LoggerServer.h"
#include "command/SendDevicePurchaseMeterSettingCommand.h"
#include "core/LoggerLifecycleAdapter.h"
#include "core/LoggingManager.h"
#include "foundation/HexUtil.h"
#include "foundation/StringUtil.h"
#include "rs485/ChannelControllerTestSupport.h"
#include "rs485/RS485AccessRequest.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "support/RecordingProcessRunner.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

using namespace channel_test;
using namespace command_test;

// Every exchange's deadline (the simulated daemon answers within
// milliseconds).
constexpr std::chrono::milliseconds kShortDeadline{1000};
constexpr int kAbsent = 3;  // configured, but no device answers there
// The PCS holding registers the tests read back: a collective stop leaves 1 in the first, a
// restart leaves 1 in the second.
constexpr int kStopRegister = 0x0301;
constexpr int kRestartRegister = 0x0302;

// requestData of numbered parameters; an empty text is sent as an empty
// element.
std::string Numbered(const std::vector<std::string>& values) {
    // The numbering starts at 1, so {"0101", "0103", "CRC"} becomes the parameters x="1", x="2"
    // and x="3". The values go in unescaped and must hold no markup characters.
    std::string data = "<requestData>";
    for (std::size_t i = 0; i < values.size(); ++i) {
        data += "<p x=\"" + std::to_string(i + 1) + "\">" + values[i] + "</p>";
    }
    return data + "</requestData>";
}

// One requested register setting of the purchase-meter commands.
std::string Setting(const std::string& x, const std::string& reg, const std::string& value) {
    // Both attributes are written even when their text is empty, which lets a test send a setting
    // without a number or without a register.
    return "<p x=\"" + x + "\" address=\"" + reg + "\">" + value + "</p>";
}

// Tests compare this text directly with their expected strings, so it has to be lowercase digits
// without separators: the bytes 0x01 and 0x06 read "0106".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    return StringUtil::ToHexDump(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Each test puts a running LoggerServer in front of the simulated channel: PreparePlant installs
// the settings and starts the server, Command posts one request and parses the answer, and the
// readers below look at the simulator's registers, its recorded exchanges or the settings. SetUp
// starts no server, so a test can still change pcs_definition_ before it calls PreparePlant.
class DeviceCommandsSimTest : public ChannelSimFixture {
protected:
    void SetUp() override {
        // The deadlines are static state of RS485AccessRequest and would carry over into other
        // tests, so TearDown resets them.
        RS485AccessRequest::SetStartTimeouts(kShortDeadline, kShortDeadline);
        // The meter's setting registers, so that it echoes the writes.
        plant_hook_ = [](orvfsim::Plant& plant) {
            for (auto& device : plant.channels.front().devices) {
                if (device.address != kMeter) continue;
                // An entry is a first register and its values: here one register at 0x0000, then
                // 0xF000 to 0xF08F (0x90 of them), then 0xFF00 to 0xFF03. Register 0xFF10 lies
                // outside all three, and a test below relies on that for a write the meter does
                // not echo.
                device.holding.push_back({0x0000, {0}});
                device.holding.push_back({0xF000, std::vector<std::uint16_t>(0x90, 0)});
                device.holding.push_back({0xFF00, {0, 0, 0, 0}});
            }
        };
        // This is a static registration too, so TearDown sets it back to null; otherwise the
        // adapter would stay registered after the test that made it.
        LoggerLifecycleControl::Register(std::make_shared<LoggerLifecycleAdapter>());
    }

    void TearDown() override {
        // The server goes first, so that no request can still come in while logging, the fixture
        // and the singletons are taken down. It is null when PreparePlant failed before creating
        // it.
        if (server_) server_->Stop();
        server_.reset();
        LoggerLifecycleControl::Register(nullptr);
        // This also runs after tests that never started logging or have stopped it themselves, so
        // StopLogging has to accept a manager that is not running.
        Logging()->StopLogging();
        RS485AccessRequest::ResetStartTimeouts();
        ChannelSimFixture::TearDown();
        // The steps above still use the singletons, Logging() among them, so the reset has to
        // follow them.
        TestRoot::ResetSingletons();
        Clock::Reset();
    }

    static LoggingManager* Logging() { return LoggingManager::GetInstance(); }

    // Channel 1 with the PCS (deviceId 11, "DEV-1"), the meter (12, "DEV-2")
    // and a meter's address where nobody answers (13, "DEV-3"); the meter is the first purchase
    // meter, the PCS the second. The settings are in force and in the file.
    void PreparePlant(int interval_seconds) {
        // A fatal assertion leaves just the function it stands in. The wrapper makes a failure
        // inside Prepare end this helper as well, and the tests wrap PreparePlant in the same way
        // for the same reason.
        ASSERT_NO_FATAL_FAILURE(Prepare(interval_seconds));
        const std::string channel =
            description_test::Channel(kChannel,
                                      Address(kPcs, "<modbusAddress>1</modbusAddress>") +
                                          Address(kMeter,
                                                  "<modbusAddress>2</modbusAddress><type>UniversalMeter</type>"
                                                  "<errorWaitingTime>0</errorWaitingTime>",
                                                  "Meter") +
                                          Address(kAbsent,
                                                  "<modbusAddress>3</modbusAddress><type>UniversalMeter</type>"
                                                  "<errorWaitingTime>3600</errorWaitingTime>",
                                                  "Meter"),
                                      3, "", interval_seconds);
        // The purchase meter list refers to devices by deviceId, while the pulseElectricityMeter
        // entry goes by name. That entry starts without a purchaseMeterControl element, so
        // PurchaseMeterSetting answers "(none)" until a command has recorded a field.
        const std::string text =
            "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>"
            "<outputControlPlantId>OC1</outputControlPlantId><selfConsumptionControl enabled=\"0\">"
            "<purchaseMeterList><purchaseMeter no=\"1\">12</purchaseMeter><purchaseMeter no=\"2\">11</purchaseMeter>"
            "</purchaseMeterList></selfConsumptionControl></general><deviceList><pulseElectricityMeterList>"
            "<pulseElectricityMeter meterName=\"DEV-2\"/></pulseElectricityMeterList></deviceList>"
            "<channelList maxDeviceId=\"31\">" +
            channel + "</channelList></logger>";
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(text)));
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Save());
        server_ = std::make_unique<LoggerServer>(LoopbackOptions());
        ASSERT_TRUE(server_->Start());
    }

    Reply Command(const std::string& name, const std::string& data = "") {
        // A refused command also comes with HTTP 200; the refusal is told by the status and code
        // in the body. The check is an EXPECT because a fatal assertion cannot stand in a function
        // that returns a value.
        const HttpReply reply = command_test::Post(server_->GetPort(), command_test::Request("7", name, data));
        EXPECT_EQ(reply.status, 200);
        return ParseReply(reply.body);
    }

    std::optional<std::uint16_t> Holding(int address, int reg) {
        // Tests compare the optional itself: an empty one equals no expected value, so a missing
        // register cannot pass for one that holds 0.
        return simulator_->GetRegister(kChannel, address, orvfsim::RegisterTable::kHolding,
                                       static_cast<std::uint16_t>(reg));
    }

    // The writes (function 6 or 16) that reached the address: function and
    // first register of each, in order.
    std::vector<std::string> WritesTo(int address) {
        std::vector<std::string> writes;
        std::vector<orvfsim::ExchangeRecord> exchanges = simulator_->Exchanges();
        // The order in which the simulator hands out its records is not relied on; the arrival
        // time decides. Two exchanges with the same arrival could come out either way round, since
        // std::sort is not stable.
        std::sort(exchanges.begin(), exchanges.end(),
                  [](const auto& a, const auto& b) { return a.arrival < b.arrival; });
        for (const auto& exchange : exchanges) {
            for (const auto& slot : exchange.slots) {
                // Bytes 1 to 3 are read below, so a shorter frame, including the empty one of an
                // unused slot, is passed over.
                if (slot.address != address || slot.frame.size() < 4) continue;
                if (slot.frame[1] != 6 && slot.frame[1] != 16) continue;
                // The function is printed in hexadecimal, so function 16 shows as "10": a frame
                // that begins 02 10 f0 13 gives "10:f013".
                writes.push_back(StringUtil::Format("%02x:%02x%02x", slot.frame[1], slot.frame[2], slot.frame[3]));
            }
        }
        return writes;
    }

    // The simulator records an exchange once the daemon has closed it, which
    // may be just after the command's reply: waits until the address has
    // seen that many writes (at most a generous bound).
    void WaitWrites(int address, std::size_t count) {
        // The result of the wait is dropped on purpose: after a timeout the caller's own
        // comparison fails and shows the writes that did arrive. A count already reached, such as
        // 0 more writes, is met at once.
        WaitFor([&] { return WritesTo(address).size() >= count; }, std::chrono::seconds(10));
    }

    // The meter's purchaseMeterControl field as the settings file holds it.
    std::string PurchaseMeterSetting(const std::string& name) {
        // The list and field pointers below point into this tree, so it has to live until the
        // value has been copied into the returned string. The texts in parentheses tell which step
        // of the search ended, and none of them can be mistaken for a recorded value.
        const auto tree = SystemSettingXmlManager::GetInstance()->LoadCurrentSystemSettingXmlNode();
        const XmlNode* list = tree ? tree->Find("deviceList/pulseElectricityMeterList") : nullptr;
        if (list == nullptr) return "(no list)";
        for (const auto& meter : *list->children_) {
            if (meter->GetAttribute("meterName") != "DEV-2") continue;
            const XmlNode* field = meter->Find("purchaseMeterControl/" + name);
            return field == nullptr ? "(none)" : field->value_;
        }
        return "(no meter)";
    }

    // Empty until PreparePlant has installed the settings, so Command must not be called before
    // that.
    std::unique_ptr<LoggerServer> server_;
};

// The blocks as the meter's documentation gives them (Modbus address 1).
TEST(PurchaseMeterBlockTest, BlocksCarryTheirLengthAndCrc) {
    // A block is a two-byte length, low byte first, then the frame, then its CRC. For 010600000700
    // the length is 6 frame bytes plus 2 CRC bytes, hence 0800, and the block ends in 8bfa. An
    // empty block stands for a text that must be refused, for an odd number of digits or for a
    // character that is not hexadecimal.
    const struct {
        std::string text;
        std::string block;
    } cases[] = {
        {"0106000007000", ""},  // an odd digit
        {"010600000700",
         "080001060000070"
         "08bfa"},
        {"010600000400",
         "0800010600000400"
         "8b0a"},
        {"0110F021000204000005DC", "0d000110f021000204000005dc36b6"},
        {"0110F02100020400000G0C", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SendDevicePurchaseMeterSettingCommand::Block block;
        // The size passed in leaves room for the two length bytes and the two CRC bytes: 6 bytes
        // of text ask for 10, which is the size of the expected block.
        const bool made =
            SendDevicePurchaseMeterSettingCommand::CreateSetCommand(block, HexUtil::GetByteLength(c.text) + 4, c.text);
        EXPECT_EQ(made, !c.block.empty());
        // After a refusal the test makes no demand on what the block holds.
        if (made) {
            EXPECT_EQ(Hex(block), c.block);
        }
    }
}

// Sends raw frames to a channel that is being polled. The key is two digits of channel and two of
// address, so 0101 is channel 1, address 1. For each frame sent, the test compares the reply's
// first record with the expected slot and then finds the same bytes in the simulator's records;
// for each refusal it checks the code and the message, which quotes the parameters.
TEST_F(DeviceCommandsSimTest, ARawFrameGoesOutWithItsCheckOrIsRefusedBeforeTheChannel) {
    ASSERT_NO_FATAL_FAILURE(PreparePlant(kLongIntervalSeconds));
    Logging()->StartLogging();
    // A raw command goes out in a copy of the request of the channel's
    // first cycle.
    ASSERT_TRUE(simulator_->WaitForExchange(1, kWait));

    const std::string longest(124 * 2, 'a');  // with its CRC and length: the whole 128-byte slot
    // The name of the check has to match exactly: CRC and FCS add two bytes, FCC adds one, and
    // "crc" or an empty name adds none. The length counts the added bytes, so the nine bytes of
    // "123456789" go out with length 0x0b for CRC and FCS and 0x0a for FCC.
    struct Case {
        std::string key;
        std::string data;
        std::string check;
        // For the longest data the text is just a marker that is not empty; the loop checks that
        // reply by its size and first bytes instead.
        std::string frame;  // sent; empty: refused
        // The code and the message are compared for refused cases alone.
        std::string code;
        std::string message;
    };
    // The checks of "123456789" are the catalogue values of each algorithm.
    const std::vector<Case> cases = {
        {"0101", "010300000002", "CRC", "0800010300000002c40b", "", ""},
        {"0101", "313233343536373839", "CRC", "0b00313233343536373839374b", "", ""},
        {"0101", "313233343536373839", "FCS", "0b003132333435363738396e90", "", ""},
        {"0101", "313233343536373839", "FCC", "0a0031323334353637383931", "", ""},
        {"0101", "010300000002", "crc", "0600010300000002", "", ""},
        {"0101", "010300000002", "", "0600010300000002", "", ""},
        {"0101", longest, "CRC", "set below", "", ""},
        {"0101", longest + "aa", "CRC", "", "400", "Data size over. [0101] [" + longest + "aa] [CRC]"},
        {"0101", "0103A", "CRC", "", "400", "Data conversion failure. [0101] [0103A] [CRC]"},
        {"0101", "01G3", "CRC", "", "400", "Data conversion failure. [0101] [01G3] [CRC]"},
        {"0101", "", "CRC", "", "400", "Parameter error. [0101] []"},
        {"123", "0103", "CRC", "", "400", "Parameter error. [123] [0103]"},
        {"0A01", "0103", "CRC", "", "400", "Channel conversion failure. [0A01] [0103] [CRC]"},
        {"010x", "0103", "CRC", "", "400", "DeviceID conversion failure. [010x] [0103] [CRC]"},
        {"0109", "0103", "CRC", "", "500", "Send data failed. [0109] [0103] [CRC]"},
    };
    // The exchanges after `from` that carried a frame starting with these
    // bytes.
    const auto carrying = [&](std::size_t from, const std::string& hex) {
        // An exchange is added once for each slot that matches, so a single result also says that
        // a single slot carried the bytes.
        std::vector<orvfsim::ExchangeRecord> found;
        for (const auto& exchange : simulator_->Exchanges()) {
            // Relies on the index counting from 1 in step with ExchangeCount: with 3 exchanges
            // before the command, the fourth is the first one looked at.
            if (exchange.index <= from) continue;
            for (const auto& slot : exchange.slots) {
                // The frame has to begin with these bytes; one shorter than the text sought does
                // not match, because compare clips the range to what is there.
                if (Hex(slot.frame).compare(0, hex.size(), hex) == 0) found.push_back(exchange);
            }
        }
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.data.substr(0, 20) + " " + c.check);
        // The count is taken before the command is posted. Two cases send the same six bytes
        // without a check, and the count alone tells their exchanges apart. That works because a
        // sent case waits for its own record before the loop goes on.
        const std::size_t before = simulator_->ExchangeCount();
        const Reply reply = Command("SendDeviceCommand", Numbered({c.key, c.data, c.check}));
        if (c.frame.empty()) {
            EXPECT_EQ(reply.status, "FAILURE");
            EXPECT_EQ(reply.code, c.code);
            EXPECT_EQ(reply.message, c.message);
            EXPECT_FALSE(reply.has_data);
            // The polls of the running channel go on meanwhile; none of
            // them carries the refused bytes.
            if (c.data.size() > 100) {
                // Just the oversized data is searched for, because a short refused text such as
                // 0103 could also begin an ordinary read of the running channel.
                EXPECT_TRUE(carrying(before, "aaaaaaaa").empty());
            }
            continue;
        }
        ASSERT_EQ(reply.status, "SUCCESS");
        ASSERT_EQ(reply.records.size(), 2u);
        // The 124 data bytes and 2 CRC bytes give a length of 126, which is 0x7e, stored low byte
        // first as 7e00. With the two length bytes that makes 128 bytes, or 256 digits.
        if (c.data == longest) {
            EXPECT_EQ(reply.records[0].text.size(), 128u * 2);
            EXPECT_EQ(reply.records[0].text.substr(0, 4), "7e00");
        } else {
            EXPECT_EQ(reply.records[0].text, c.frame);
        }
        // The second record is the reply slot at its full size of 441 bytes, also for frames that
        // are no valid Modbus request.
        EXPECT_EQ(reply.records[1].text.size(), 441u * 2);
        // One exchange carried the frame, and in it only the addressed slot
        // was filled. The simulator records an exchange after it has
        // answered, so the record may come just after the command's reply.
        std::vector<orvfsim::ExchangeRecord> exchanges;
        // The recorded frame has no length in front, so the first four digits of the record are
        // dropped: 0800010300000002c40b is searched for as 010300000002c40b.
        WaitFor([&] {
            exchanges = carrying(before, reply.records[0].text.substr(4));
            return !exchanges.empty();
        }, std::chrono::seconds(10));
        ASSERT_EQ(exchanges.size(), 1u);
        ASSERT_EQ(exchanges[0].slots.size(), 1u);
        EXPECT_EQ(exchanges[0].slots[0].address, kPcs);
        EXPECT_EQ(Hex(exchanges[0].slots[0].frame), reply.records[0].text.substr(4));
    }
    // The PCS's reply to the read is in the slot: its function code echoed.
    const Reply read = Command("SendDeviceCommand", Numbered({"0101", "010300FF0002", "CRC"}));
    ASSERT_EQ(read.records.size(), 2u);
    // Six digits, three bytes, are stepped over; the next two bytes are the Modbus address 01 and
    // the function 03. A Modbus exception would have the top bit of the function set and read
    // 0183.
    EXPECT_EQ(read.records[1].text.substr(6, 4), "0103") << read.records[1].text.substr(0, 40);

    // Raw frames need running channels: a key that was accepted above now gets code 500.
    Logging()->StopLogging();
    EXPECT_EQ(Command("SendDeviceCommand", Numbered({"0101", "0103", "CRC"})).code, "500") << "not logging";
}

// The text of a record is the device's state: 1 for the PCS, which has answered, 0 for the meter,
// which is in communication error, and 255 for the configured address that has given neither an
// answer nor an error yet. While logging is off, all three read 0.
TEST_F(DeviceCommandsSimTest, TheCommunicationStateTellsErrorAnswerAndNoAnswerYet) {
    ASSERT_NO_FATAL_FAILURE(PreparePlant(1));
    const std::vector<std::string> names = {"DEV-1", "DEV-2", "DEV-3"};
    Reply reply = Command("GetDeviceCommunicationState");
    ASSERT_EQ(reply.status, "SUCCESS");
    EXPECT_EQ(reply.Texts(), (std::vector<std::string>{"0", "0", "0"})) << "not logging";

    // The bit is set before logging starts, so the meter's polls time out from the first one on.
    // PreparePlant gives the meter an errorWaitingTime of 0 and the silent address one of 3600,
    // which is why the meter is in error while the other still counts as waiting.
    simulator_->SetStatusBits(kChannel, kMeter, orvfsim::layout::kBitTimeout);
    Logging()->StartLogging();
    // Looks the controller up afresh at each call and hands out shared ownership, so the
    // controller stays alive while it is being asked.
    const auto device = [&](int address) -> std::shared_ptr<RS485DeviceController> {
        const auto controllers = Logging()->GetChannelControllers();
        if (!controllers) return nullptr;
        for (const auto& candidate : controllers->front()->GetDeviceControllers()) {
            if (candidate->GetAddress() == address) return candidate;
        }
        return nullptr;
    };
    // Both conditions have to hold before the command is sent; asked too early, it could still
    // report the PCS as not having answered.
    ASSERT_TRUE(WaitFor(
        [&] { return device(kPcs)->HasReceivedResponse() && device(kMeter)->GetDeviceError()->IsCommunicationError(); },
        kWait));
    reply = Command("GetDeviceCommunicationState");
    ASSERT_EQ(reply.records.size(), 3u);
    EXPECT_EQ(reply.Texts(), (std::vector<std::string>{"1", "0", "255"}));
    for (std::size_t i = 0; i < reply.records.size(); ++i) {
        EXPECT_EQ(reply.records[i].x, std::to_string(i + 1));
        EXPECT_EQ(reply.records[i].Attribute("channel"), "1");
        // The Modbus addresses are 1, 2 and 3 in the order of the list, so one number serves for
        // both x and address.
        EXPECT_EQ(reply.records[i].Attribute("address"), std::to_string(i + 1));
        EXPECT_EQ(reply.records[i].Attribute("name"), names[i]);
    }
}

// Logging is never started in this test: the three commands have to reach the devices without
// running channel controllers.
TEST_F(DeviceCommandsSimTest, ProbeConnectionCheckAndSerialReadAnswerWhatTheDevicesSay) {
    // The PCS answers a channel built from its definition alone (even
    // parity, as on the simulated line) and has a scan operation.
    pcs_definition_ = PcsWithScan();
    Replace(pcs_definition_, "<lggrdev:Parity>None</lggrdev:Parity>", "<lggrdev:Parity>Even</lggrdev:Parity>");
    ASSERT_NO_FATAL_FAILURE(PreparePlant(kLongIntervalSeconds));
    Logging()->SetOneShotWaitLimit(std::chrono::seconds(10));

    const Reply confirm = Command("DeviceComConfirmForLogger");
    EXPECT_EQ(confirm.status, "SUCCESS");
    // An entry is channel and address in two digits each. Address 3 is configured too, but nobody
    // answers there, so it is left out.
    EXPECT_EQ(confirm.Texts(), (std::vector<std::string>{"01_01", "01_02"}));

    // A device that cannot be confirmed is still a successful command: the reply's status is
    // SUCCESS, the first record says FAILURE and the second gives a number, for example 5 where
    // the second and third parameters are 9. A missing parameter instead makes the reply itself a
    // FAILURE with code 400.
    struct Case {
        const char* command;
        std::vector<std::string> parameters;
        std::vector<std::string> records;
        std::string code;  // of a refusal
    };
    const std::vector<Case> cases = {
        {"GetDeviceConnectionInfoForLogger",
         {"1", "1", "1", "Kestrel Works", "", ""},
         {"SUCCESS", "Kestrel Works"},
         ""},
        {"GetDeviceConnectionInfoForLogger", {"1", "9", "9", "Kestrel Works", "", ""}, {"FAILURE", "5"}, ""},
        {"GetDeviceConnectionInfoForLogger", {"", "1", "1", "Kestrel Works", "", ""}, {}, "400"},
        {"GetDeviceSerialForLogger", {"1", "1", "1", "Kestrel Works", "KW-PCS10", ""}, {"SUCCESS", "PCS0001"}, ""},
        {"GetDeviceSerialForLogger", {"1", "2", "2", "Harbor Metering", "HM-300", ""}, {"FAILURE", "3"}, ""},
        {"GetDeviceSerialForLogger", {"1", "1", "1", "Nobody", "N-1", ""}, {"FAILURE", "1"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.parameters[1] + " " + c.parameters[3]);
        const Reply reply = Command(c.command, Numbered(c.parameters));
        if (!c.code.empty()) {
            EXPECT_EQ(reply.status, "FAILURE");
            EXPECT_EQ(reply.code, c.code);
            EXPECT_EQ(reply.message, "Parameter error.");
            continue;
        }
        EXPECT_EQ(reply.status, "SUCCESS");
        // The expected records are the beginning of the reply, which may hold more. Every case
        // without a refusal code lists at least one, which the access to records[0] below depends
        // on.
        ASSERT_GE(reply.records.size(), c.records.size());
        for (std::size_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(reply.records[i].text, c.records[i]);
        if (c.records[0] == "SUCCESS" && std::string(c.command) == "GetDeviceConnectionInfoForLogger") {
            ASSERT_EQ(reply.records.size(), 7u);
            EXPECT_EQ(reply.records[2].text, "KW-PCS10");
            EXPECT_EQ(reply.records[4].text, "PCS0001");
        }
    }

    // No address at all: the check is refused.
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(
        "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general/><channelList/></logger>")));
    // The server was started under the earlier settings and is not restarted, so the refusal shows
    // that the command goes by the settings in force when it runs.
    const Reply refused = Command("DeviceComConfirmForLogger");
    EXPECT_EQ(refused.code, "401");
    EXPECT_EQ(refused.message, "The setting has not been completed.");
}

// An accepted key has two effects: a signal to watchdogd, and a 1 in the restart register when a
// PCS is running at that address. The definition's Reboot operation is first turned into a Restart
// operation, before PreparePlant sets up the plant.
TEST_F(DeviceCommandsSimTest, ARestartSignalsTheWatchdogAndReachesTheRunningPcs) {
    Replace(pcs_definition_, "<lggrdev:OperationInfo Mode=\"Reboot\" OperationId=\"5\">",
            "<lggrdev:OperationInfo Mode=\"Restart\" OperationId=\"5\"><lggrdev:Response><lggrdev:ResponseId>2"
            "</lggrdev:ResponseId></lggrdev:Response>");
    // The restart goes out with the next cycle.
    ASSERT_NO_FATAL_FAILURE(PreparePlant(1));
    // Must be in place before the first command, so that killall is recorded here. It is local to
    // the test body and therefore gone before TearDown runs.
    ScopedRecordingProcessRunner runner;
    Logging()->StartLogging();

    for (const std::string key : {"01031", "010", "0a01", ""}) {
        SCOPED_TRACE(key);
        const Reply reply = Command("RestartPcs", Numbered({key}));
        EXPECT_EQ(reply.status, "FAILURE");
        EXPECT_EQ(reply.code, "400");
        EXPECT_EQ(reply.message, "Parameter error. [" + key + "]");
    }
    // The key is checked before the signal goes out: five digits, three digits, a letter or no
    // text at all leave the watchdog alone.
    EXPECT_TRUE(runner->Calls().empty());

    const Reply reply = Command("RestartPcs", Numbered({"0101"}));
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_FALSE(reply.has_detail);
    ASSERT_EQ(runner->Calls().size(), 1u);
    EXPECT_EQ(runner->Calls()[0].argv, (std::vector<std::string>{"killall", "-SIGUSR1", "watchdogd"}));
    // The reply may come before the cycle that carries the write, so the register is polled until
    // it holds 1.
    EXPECT_TRUE(WaitFor([&] { return Holding(kPcs, kRestartRegister) == std::optional<std::uint16_t>(1); }, kWait));
    // A PCS that is not there: only the watchdog hears of it.
    EXPECT_EQ(Command("RestartPcs", Numbered({"0109"})).status, "SUCCESS");
    EXPECT_EQ(runner->Calls().size(), 2u);
}

// The stop register is read right after the reply, without waiting as the restart test does, so
// the command must have completed the write before it answers. An empty operation name is refused,
// and logging has to be running at the end.
TEST_F(DeviceCommandsSimTest, ACollectiveControlReachesThePcsOnly) {
    ASSERT_NO_FATAL_FAILURE(PreparePlant(kLongIntervalSeconds));
    Logging()->StartLogging();
    EXPECT_EQ(Command("ControlPcsCollectively", Numbered({""})).status, "FAILURE");
    const Reply reply = Command("ControlPcsCollectively", Numbered({"Stop"}));
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_FALSE(reply.has_detail);
    EXPECT_FALSE(reply.has_data);
    EXPECT_EQ(Holding(kPcs, kStopRegister), std::optional<std::uint16_t>(1));
    EXPECT_TRUE(WritesTo(kMeter).empty());
    EXPECT_TRUE(Logging()->IsLogging());
}

// The full command frames its writes with one to register 0x0000 at the start and one at the end,
// and sends settings of its own before the requested ones. The test follows the series in three
// places: the order of the writes, the registers of the meter and the settings file.
TEST_F(DeviceCommandsSimTest, APurchaseMeterSeriesGoesOutInOrderAndIsRecorded) {
    ASSERT_NO_FATAL_FAILURE(PreparePlant(kLongIntervalSeconds));
    Logging()->StartLogging();
    // The parameter x="7" names the meter. The last two settings lack a register or a number, and
    // neither leads to a write: 0xF001 keeps the 1 that came with the first setting instead of
    // getting a 3.
    const Reply reply = Command("SendDevicePurchaseMeterSettingCommand",
                                "<requestData><p x=\"7\">DEV-2</p>" + Setting("1", "F000", "00000001") +
                                    Setting("2", "F027", "00000005") + Setting("3", "F013", "00000009") +
                                    Setting("4", "", "00000003") + Setting("", "F001", "00000003") + "</requestData>");
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_FALSE(reply.has_detail);
    // After the opening write come nine settings of the command's own, the clock at 0xFF00, the
    // three requested settings in the order of the request, and the closing write. 0xF027 and
    // 0xF013 are written twice, and the requested value has to be the later one to remain.
    const std::vector<std::string> expected = {"06:0000", "10:f013", "10:f021", "10:f022", "10:f027",
                                               "10:f028", "10:f029", "10:f041", "10:f043", "10:f044",
                                               "10:ff00", "10:f000", "10:f027", "10:f013", "06:0000"};
    WaitWrites(kMeter, expected.size());
    EXPECT_EQ(WritesTo(kMeter), expected);
    EXPECT_TRUE(WritesTo(kPcs).empty());
    // What the meter holds now; the clock in plain binary (2024-05-01 03:00).
    const std::vector<std::pair<int, int>> registers = {
        {0x0000, 0x0400}, {0xF001, 0x0001}, {0xF021, 0x0000}, {0xF045, 0x0001}, {0xF028, 0x0005},
        {0xF014, 0x0009}, {0xF042, 0x0002}, {0xFF00, 0x0018}, {0xFF01, 0x0501}, {0xFF03, 0x0300}};
    // A setting is 32 bits over two registers, high word first: 00000005 at 0xF027 leaves 0x0005
    // in 0xF028, and 00000009 at 0xF013 leaves 0x0009 in 0xF014. In the clock, 0x0018 is the year
    // 24, 0x0501 is month 5 and day 1, and 0x0300 is 3 hours and 0 minutes.
    for (const auto& reg : registers) {
        EXPECT_EQ(Holding(kMeter, reg.first), std::optional<std::uint16_t>(reg.second)) << std::hex << reg.first;
    }
    // The file keeps a value as its eight digits. No setting in the request was 00000000, so that
    // one comes from the command's own settings, which are recorded as well.
    EXPECT_EQ(PurchaseMeterSetting("applicableCircuit"), "00000001");
    EXPECT_EQ(PurchaseMeterSetting("alarmLowerLimit"), "00000000");
    EXPECT_EQ(PurchaseMeterSetting("primaryVoltage"), "(none)");
    EXPECT_TRUE(Logging()->IsLogging());

    // The single variant: the selector picks the list's position, an
    // unusable one leaves the first meter.
    const std::size_t writes = WritesTo(kMeter).size();
    EXPECT_EQ(Command("SendDevicePurchaseMeterSettingSingleCommand",
                      "<requestData><p x=\"7\">9</p>" + Setting("1", "F010", "00000002") + "</requestData>")
                  .status,
              "SUCCESS");
    // The single command sends no settings of its own, just the requested one between the opening
    // and closing writes. The list has two positions, so selector 9 falls back to the first,
    // DEV-2.
    const std::vector<std::string> single = {"06:0000", "10:f010", "06:0000"};
    WaitWrites(kMeter, writes + single.size());
    const auto after = WritesTo(kMeter);
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(writes), after.end()), single);
    EXPECT_EQ(PurchaseMeterSetting("ctType"), "00000002");
    // The value from the full command is still there: recording one field leaves the others in
    // place.
    EXPECT_EQ(PurchaseMeterSetting("applicableCircuit"), "00000001");
}

// There are two kinds of failure. A malformed setting gets code 400 and a detail before anything
// is sent; an unknown meter or a bad echo gives a bare FAILURE without a code. A bad echo ends the
// series on the spot, which is why the closing write to 0x0000 is absent from the expected lists.
TEST_F(DeviceCommandsSimTest, APurchaseMeterSeriesThatCannotBeSentSendsNothingOrStopsAtTheFirstBadEcho) {
    ASSERT_NO_FATAL_FAILURE(PreparePlant(kLongIntervalSeconds));
    Logging()->StartLogging();
    ASSERT_TRUE(simulator_->WaitForExchange(1, kWait));
    // The write lists hold what the case adds, not everything the address has seen. An empty code
    // also means that the reply has no detail.
    struct Case {
        const char* name;
        std::string command;
        std::string data;
        std::string code;
        std::vector<std::string> meter_writes;
        std::vector<std::string> pcs_writes;
    };
    const std::string full = "SendDevicePurchaseMeterSettingCommand";
    const std::string single = "SendDevicePurchaseMeterSettingSingleCommand";
    const std::vector<Case> cases = {
        {"value not hexadecimal", single, Setting("1", "F000", "0000000G"), "400", {}, {}},
        {"value of 4 digits", single, Setting("1", "F000", "0001"), "400", {}, {}},
        {"register of 3 digits", single, Setting("1", "F00", "00000001"), "400", {}, {}},
        {"no such meter", full, "<p x=\"7\">DEV-9</p>" + Setting("1", "F000", "00000001"), "", {}, {}},
        // The second meter of the list is the PCS, which refuses the
        // opening write: the series ends there.
        {"refused echo", single, "<p x=\"7\">2</p>" + Setting("1", "F000", "00000001"), "", {}, {"06:0000"}},
        {"register the meter lacks", single, Setting("1", "FF10", "00000001"), "", {"06:0000", "10:ff10"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator's records pile up over the cases, so each case compares the part after
        // these counts.
        const std::size_t meter_before = WritesTo(kMeter).size();
        const std::size_t pcs_before = WritesTo(kPcs).size();
        const Reply reply = Command(c.command, "<requestData>" + c.data + "</requestData>");
        EXPECT_EQ(reply.status, "FAILURE");
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.has_detail, !c.code.empty());
        WaitWrites(kMeter, meter_before + c.meter_writes.size());
        WaitWrites(kPcs, pcs_before + c.pcs_writes.size());
        const auto meter = WritesTo(kMeter);
        const auto pcs = WritesTo(kPcs);
        EXPECT_EQ(std::vector<std::string>(meter.begin() + static_cast<std::ptrdiff_t>(meter_before), meter.end()),
                  c.meter_writes);
        EXPECT_EQ(std::vector<std::string>(pcs.begin() + static_cast<std::ptrdiff_t>(pcs_before), pcs.end()),
                  c.pcs_writes);
        EXPECT_TRUE(Logging()->IsLogging()) << "logging runs again on every path";
        // This is the field that 0xF000 was recorded under in the series test. Several cases here
        // name that register, but a series that failed must record nothing.
        EXPECT_EQ(PurchaseMeterSetting("applicableCircuit"), "(none)");
    }
}

}  // namespace
}  // namespace orvf
