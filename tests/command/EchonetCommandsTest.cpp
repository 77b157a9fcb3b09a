// The ECHONET Lite device commands: their parameters and replies against a
// recording logger core, the real logger core while logging is stopped, and
// end to end through logging, the channel and device controllers and the
// simulated node on the scripted network.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "EchonetSimulator.h"
#include "command/DeviceParameterMap.h"
#include "command/EchonetParameterMap.h"
#include "command/LoggerLifecycleControl.h"
#include "command/ReceiveRequestCommandExecutor.h"
#include "core/LoggerLifecycleAdapter.h"
#include "core/LoggingManager.h"
#include "echonet/EchonetChannelController.h"
#include "echonet/stack/MidLocalObjects.h"
#include "echonet/ScriptedEchonetTransport.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

using command_test::RecordingLifecycle;
using Map = std::map<std::string, std::string>;

using command_test::Reply;

// Sends one command through the executor, as message 7, and parses the reply. The fixtures choose
// what answers it by registering a logger core beforehand, so the same helper serves the recording
// core and the real one.
Reply Ask(const std::string& command, const std::string& data = "") {
    const Reply reply =
        command_test::ParseReply(ReceiveRequestCommandExecutor().Execute(command_test::Request("7", command, data)));
    // Record numbers must run from 1 without a gap, so each test that calls this helper checks the
    // numbering too. A mismatch is not fatal here; the reply is still returned.
    for (std::size_t i = 0; i < reply.records.size(); ++i) EXPECT_EQ(reply.records[i].x, std::to_string(i + 1));
    return reply;
}

// requestData with the children as given: pairs of "x" and text.
std::string Data(const std::vector<std::pair<std::string, std::string>>& children) {
    // Takes a vector of pairs and not a map so that a case can repeat a number or send them out of
    // order. The text goes in unescaped, so a value must not hold XML markup such as "<" or "&".
    std::string data = "<requestData>";
    for (const auto& child : children) data += "<p x=\"" + child.first + "\">" + child.second + "</p>";
    return data + "</requestData>";
}

// The whole message a failed battery reset carries, together with code 500. Both fixtures compare
// against it character by character.
const char kResetFailed[] = "蓄電池リセットにてEPC書き込みに失敗しました。";

// Answers the ECHONET reads and writes as told and records what it was
// handed.
class EchonetLifecycle : public RecordingLifecycle {
public:
    // The call is recorded before the answer is given, so a read that yields an empty value still
    // shows in the list, and a command refused earlier leaves the list empty.
    std::string ReadFromEchonetDevice(const DeviceParameters& parameters) override {
        std::lock_guard<std::mutex> lock(mutex_);
        reads.push_back(parameters);
        return read_value;
    }
    int WriteToEchonetDevice(const DeviceParameters& parameters) override {
        std::lock_guard<std::mutex> lock(mutex_);
        writes.push_back(parameters);
        // With nothing queued a write succeeds: 1 means the device took it and 0 that it did not.
        // Queued results are used up from the front, so {1, 0} lets the first write pass and the
        // second fail.
        if (write_results.empty()) return 1;
        const int result = write_results.front();
        write_results.pop_front();
        return result;
    }

    // Given to each read until a test changes it; the empty string stands for a device that gave
    // no value.
    std::string read_value;
    std::deque<int> write_results;
    std::vector<Map> reads;
    std::vector<Map> writes;

private:
    // Guards the four fields above during a call. The tests use those fields without it, so they
    // should touch them only before or after Ask, not while a command runs.
    std::mutex mutex_;
};

// Puts the recording core in the place where commands look up the logger core. A test can still
// swap in another one, since registering again replaces it, and the teardown clears whatever is
// registered.
class EchonetCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { LoggerLifecycleControl::Register(lifecycle_); }
    void TearDown() override { LoggerLifecycleControl::Register(nullptr); }

    // Plant settings whose device list holds the given text.
    static void LoadDevices(const std::string& device_list) {
        // The settings manager is a singleton, so each load replaces the device list that the
        // previous case left. A fatal failure here ends only this helper; the calling test carries
        // on with its next statement.
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(
            "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general/>" + device_list +
            "<channelList maxDeviceId=\"0\"/></logger>")));
    }
    // An empty vector still produces the household solar list element, just without units, which
    // is a different case from a device list that lacks the element.
    static std::string Units(const std::vector<std::string>& serials) {
        std::string list = "<deviceList><houseHoldSolarPowerGenerationDeviceList>";
        for (const auto& serial : serials) {
            list += "<houseHoldSolarPowerGenerationDevice deviceName=\"PV-" + serial + "\" model=\"M\"><serialNumber>" +
                    serial + "</serialNumber></houseHoldSolarPowerGenerationDevice>";
        }
        return list + "</houseHoldSolarPowerGenerationDeviceList></deviceList>";
    }

    TestRoot root_;
    std::shared_ptr<EchonetLifecycle> lifecycle_ = std::make_shared<EchonetLifecycle>();
};

// A read request is four numbered parameters: class code, maker code, serial and property code.
// The map below is what the same four look like once they have been named for the logger core.
const std::vector<std::pair<std::string, std::string>> kRead = {
    {"1", "0x79"}, {"2", "0x000006"}, {"3", "SIM-S001"}, {"4", "0xE0"}};
const Map kReadMap = {{"ClassCode", "0x79"}, {"MakerCode", "0x000006"}, {"Serial", "SIM-S001"}, {"EPC", "0xE0"}};

// Works on a copy, so the shared lists stay as they are. The additions go to the end, which
// matters where a number occurs twice, because the later one counts.
std::vector<std::pair<std::string, std::string>> With(std::vector<std::pair<std::string, std::string>> children,
                                                      const std::vector<std::pair<std::string, std::string>>& more) {
    children.insert(children.end(), more.begin(), more.end());
    return children;
}

// Adds the key or overwrites it in a copy; the cases use it both to add WriteData and to replace
// the serial with one that keeps its blank.
Map WithKey(Map map, const std::string& key, const std::string& value) {
    map[key] = value;
    return map;
}

// Refusals come in two forms. A read with a missing or empty parameter is answered with code 400,
// whereas a write with missing or empty WriteData is a FAILURE without any detail. In both forms
// the expected list of passed maps is empty, which proves that the logger core was not called.
TEST_F(EchonetCommandsTest, ReadAndWriteCheckTheirParametersAndPassThemOnAsReceived) {
    struct Case {
        const char* what;
        std::string command;
        std::string data;
        std::string read_value;  // what the device answers a read
        int write_result;        // and a write
        std::string status;
        std::string code;                  // "" : no detail
        std::vector<std::string> records;  // {"-"}: no responseData
        std::vector<Map> passed;           // the maps the logger core got
    };
    const std::string read = kCommandReadFromEchonetDevice;
    const std::string write = kCommandWriteToEchonetDevice;
    const Map write_map = WithKey(kReadMap, "WriteData", "0x40");
    // The row with blanks expects FAILURE because its device answers an empty value, not because
    // blanks are refused; what it checks is that the maps arrive untrimmed. In the row with
    // repeated numbers, parameter 1 comes as 0x7D and then as 0x79 and the map holds 0x79, while
    // "01" is not taken for 1 and is dropped.
    const Case cases[] = {
        {"a read answers the value", read, Data(kRead), "0x01f4", 1, "SUCCESS", "", {"0x01f4"}, {kReadMap}},
        {"a read without a value fails with an empty record", read, Data(kRead), "", 1, "FAILURE", "", {""},
         {kReadMap}},
        {"a read with three parameters is refused unsent", read, Data({kRead[0], kRead[1], kRead[3]}), "0x01", 1,
         "FAILURE", "400", {"-"}, {}},
        {"a read with an empty parameter is refused unsent", read,
         Data(With({kRead[0], kRead[1], kRead[2]}, {{"4", ""}})), "0x01", 1, "FAILURE", "400", {"-"}, {}},
        {"a read without requestData is refused unsent", read, "", "0x01", 1, "FAILURE", "400", {"-"}, {}},
        {"blanks are passed on", read,
         Data({{"1", "0x79"}, {"2", " 0x000006"}, {"3", "SIM-S001 "}, {"4", "0xE0"}}), "", 1, "FAILURE", "", {""},
         {WithKey(WithKey(kReadMap, "MakerCode", " 0x000006"), "Serial", "SIM-S001 ")}},
        {"parameters are found by number, the later of two wins", read,
         Data({{"4", "0xE0"}, {"3", "SIM-S001"}, {"1", "0x7D"}, {"2", "0x000006"}, {"1", "0x79"}, {"01", "x"}}),
         "0x01", 1, "SUCCESS", "", {"0x01"}, {kReadMap}},
        {"a write answers SUCCESS without data", write, Data(With(kRead, {{"5", "0x40"}})), "", 1, "SUCCESS", "",
         {"-"}, {write_map}},
        {"a write the device refuses is a bare FAILURE", write, Data(With(kRead, {{"5", "0x40"}})), "", 0, "FAILURE",
         "", {"-"}, {write_map}},
        {"a write with an empty WriteData is a bare FAILURE unsent", write, Data(With(kRead, {{"5", ""}})), "", 1,
         "FAILURE", "", {"-"}, {}},
        {"a write without WriteData is a bare FAILURE unsent", write, Data(kRead), "", 1, "FAILURE", "", {"-"}, {}},
        {"a sixth parameter is ignored", write, Data(With(kRead, {{"6", "junk"}, {"5", "0x40"}})), "", 1, "SUCCESS",
         "", {"-"}, {write_map}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One recording core serves the whole table, so the calls of the case before have to go
        // first; otherwise the comparison of the passed maps would see them too.
        lifecycle_->reads.clear();
        lifecycle_->writes.clear();
        lifecycle_->read_value = c.read_value;
        // Assigned and not appended: a refused write, or a read, never takes its result from the
        // queue, and the leftover would answer a later case.
        lifecycle_->write_results = {c.write_result};
        const Reply reply = Ask(c.command, c.data);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.has_detail, !c.code.empty());
        EXPECT_EQ(reply.code, c.code);
        if (c.code == "400") {
            EXPECT_EQ(reply.message, "Parameter error.");
        }
        // A lone dash marks a reply without responseData. It has to differ from a list with one
        // empty string, which is what a failed read sends: the element is there and holds one
        // empty record.
        if (c.records == std::vector<std::string>{"-"}) {
            EXPECT_FALSE(reply.has_data);
        } else {
            EXPECT_TRUE(reply.has_data);
            EXPECT_EQ(reply.Texts(), c.records);
        }
        // Whole maps are compared, so an extra key, a trimmed blank or a second call fails the
        // case.
        EXPECT_EQ(c.command == read ? lifecycle_->reads : lifecycle_->writes, c.passed);
        // The other operation must not have been used, for instance a write that first reads the
        // property.
        EXPECT_TRUE((c.command == read ? lifecycle_->writes : lifecycle_->reads).empty());
    }
}

TEST_F(EchonetCommandsTest, AResetWritesEveryUnitOfTheSettingsAndFailsWhenOneFails) {
    struct Case {
        const char* what;
        std::string device_list;
        std::deque<int> results;
        std::size_t written;
        bool success;
    };
    // A reset that finds no unit to write to is a failure, not an empty success. With the results
    // {0, 1} two writes are still expected: a unit that fails does not keep the next one from
    // being reset, and a later success does not hide the failure.
    const Case cases[] = {
        {"no device list", "", {}, 0, false},
        {"no household solar list", "<deviceList><pcsList/></deviceList>", {}, 0, false},
        {"an empty household solar list", Units({}), {}, 0, false},
        {"both take it", Units({"SIM-S001", "SIM-S002"}), {1, 1}, 2, true},
        {"the second does not answer", Units({"SIM-S001", "SIM-S002"}), {1, 0}, 2, false},
        {"the first does not answer", Units({"SIM-S001", "SIM-S002"}), {0, 1}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadDevices(c.device_list);
        lifecycle_->writes.clear();
        lifecycle_->write_results = c.results;
        const Reply reply = Ask(kCommandResetStorageBattery);
        EXPECT_EQ(reply.status, c.success ? "SUCCESS" : "FAILURE");
        EXPECT_EQ(reply.code, c.success ? "" : "500");
        EXPECT_EQ(reply.message, c.success ? "" : kResetFailed);
        EXPECT_FALSE(reply.has_data);
        // Fatal on purpose, because the loop below indexes the recorded writes up to this count.
        ASSERT_EQ(lifecycle_->writes.size(), c.written);
        const char* serials[] = {"SIM-S001", "SIM-S002"};
        for (std::size_t i = 0; i < c.written; ++i) {
            // Only the serial comes from the settings, in their order. The listed units name no
            // maker, yet the own maker code is expected; class, property and value are the same
            // for each unit.
            EXPECT_EQ(lifecycle_->writes[i], (Map{{"ClassCode", "0x79"},
                                                  {"MakerCode", kOwnManufacturerCode},
                                                  {"Serial", serials[i]},
                                                  {"EPC", "0xF1"},
                                                  {"WriteData", "0xFF"}}));
        }
    }
}

// The real logger core with logging stopped: no ECHONET channel runs, so
// nothing is read or written.
TEST_F(EchonetCommandsTest, WhileLoggingIsStoppedNothingIsReadOrWritten) {
    // Takes the place of the recording core from SetUp. The commands now go through the adapter to
    // the real logging code, which has not been started.
    LoggerLifecycleControl::Register(std::make_shared<LoggerLifecycleAdapter>());
    // One unit is listed so that the reset has something to write. With an empty list it would
    // fail anyway and show nothing about stopped logging.
    LoadDevices(Units({"SIM-S001"}));

    Reply reply = Ask(kCommandReadFromEchonetDevice, Data(kRead));
    // The same answer as for a device that gives no value: a FAILURE with one empty record and no
    // detail. A caller cannot tell the two apart from the reply.
    EXPECT_EQ(reply.status, "FAILURE");
    EXPECT_FALSE(reply.has_detail);
    EXPECT_EQ(reply.Texts(), std::vector<std::string>{""});

    reply = Ask(kCommandWriteToEchonetDevice, Data(With(kRead, {{"5", "0x40"}})));
    EXPECT_EQ(reply.status, "FAILURE");
    EXPECT_FALSE(reply.has_detail);
    EXPECT_FALSE(reply.has_data);

    reply = Ask(kCommandResetStorageBattery);
    EXPECT_EQ(reply.code, "500");
    EXPECT_EQ(reply.message, kResetFailed);
}


// ---------------------------------------------------------------- end to end

// The own maker code as the node keeps it: six hex digits.
std::string OwnMakerHex() { return kOwnManufacturerCode.substr(2); }

// A household solar unit of the own maker: model SIM-PV, release K, its
// serial (8 characters) and the last byte of its identification number.
std::string SolarUnit(const std::string& serial_hex, const std::string& id_byte) {
    // One property per line: object 027901, property code, value in hex. Model and serial are
    // padded with zeros to 12 bytes. The identification number is FE, the three maker bytes,
    // twelve zero bytes and the given last byte, 17 in all, so two units differ there by that byte
    // alone. E5 starts at 32, which the end-to-end test reads back as 0x32.
    return "027901 8A " + OwnMakerHex() + "\n027901 8C 53494D2D5056000000000000\n027901 8D " + serial_hex +
           "00000000\n027901 82 00004B00\n027901 83 FE" + OwnMakerHex() + "000000000000000000000000" + id_byte +
           "\n027901 D0 00\n027901 E0 01F4\n027901 E5 32\n";
}

// The definition the units are registered with: it reads 0xE0 only, so
// that a read of any other property comes from a command.
const char kSolarDefinition[] =
    "<lggrdev:EchonetLiteDevices xmlns:lggrdev=\"urn:orvf:device-definition:1\" FileName=\"SimSolar.xml\" "
    "Version=\"1\"><lggrdev:Device><lggrdev:DeviceInfo>"
    "<lggrdev:Type>HouseHoldSolarPowerGeneration</lggrdev:Type><lggrdev:Model Version=\"K\">SIM-PV</lggrdev:Model>"
    "<lggrdev:ClassGroup>0x02</lggrdev:ClassGroup><lggrdev:Class>0x79</lggrdev:Class>"
    "<lggrdev:ManufacturerCode>MAKER</lggrdev:ManufacturerCode></lggrdev:DeviceInfo>"
    "<lggrdev:Properties><lggrdev:Group><lggrdev:List><lggrdev:Property Name=\"power\" Epc=\"0xE0\" Timing=\"0\" "
    "Size=\"2\" Unit=\"W\" ScaleFactor=\"0\" MeasurementId=\"301202\"/></lggrdev:List></lggrdev:Group>"
    "</lggrdev:Properties></lggrdev:Device></lggrdev:EchonetLiteDevices>";

// Channel 4 polled every second, with one configured unit that is never
// discovered (address 1); the discovered ones are registered after it.
const char kEchonetPlant[] =
    "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general/><deviceList/>"
    "<channelList maxDeviceId=\"1\"><channel no=\"4\"><receptionInterval>1</receptionInterval><addressList>"
    "<address no=\"1\"><deviceId>1</deviceId><deviceName>PV-GONE</deviceName>"
    "<enable_measurement_time>1</enable_measurement_time><enable_error_time>1</enable_error_time>"
    "<modbusAddress>1</modbusAddress><errorWaitingTime>300</errorWaitingTime><type>HouseHoldSolarPowerGeneration</type>"
    "<manufacturer>MAKER</manufacturer><model>SIM-PV</model><modelVersion>K</modelVersion>"
    "<deviceSettingFile>SimSolar</deviceSettingFile><identificationNumber>0xFE00</identificationNumber>"
    "</address></addressList></channel></channelList></logger>";

// The search goes on behind the inserted text, so a replacement that contains the searched word
// cannot be replaced again without end. The searched word must not be empty.
std::string Replaced(std::string text, const std::string& what, const std::string& by) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size())) {
        text.replace(at, what.size(), by);
    }
    return text;
}

// Whether a sent frame is a request (Get or SetC) that carries the EPC.
bool Carries(const test::SentRequest& request, std::uint8_t esv, std::uint8_t epc) {
    // In an ECHONET Lite frame the service code is byte 10 and the number of properties byte 11;
    // the properties start at byte 12.
    const auto& data = request.data;
    if (data.size() < 12 || data[10] != esv) return false;
    std::size_t pos = 12;
    // Each property is a code, a length and that many bytes of data. If the first is E5 01 40, at
    // byte 12, the next one starts at 12 + 2 + 1 = 15. Code and length must both lie inside the
    // frame, so a count that promises more than was sent ends the loop instead of reading past the
    // end.
    for (unsigned i = 0; i < data[11] && pos + 2 <= data.size(); ++i) {
        if (data[pos] == epc) return true;
        pos += 2 + data[pos + 1];
    }
    return false;
}

// Runs the commands against the real logger core. Two simulated units sit behind a scripted
// network, which hands each sent frame to the responder and returns the units' answers as
// datagrams; the network also keeps the sent frames, so a test can check who was addressed.
class EchonetCommandsSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        MidResetLocalObjects();
        std::string error;
        ASSERT_TRUE(unit_a_.LoadText(SolarUnit("53494D2D53303031", "01"), &error)) << error;  // SIM-S001
        ASSERT_TRUE(unit_b_.LoadText(SolarUnit("53494D2D53303032", "02"), &error)) << error;  // SIM-S002
        network_->SetResponder([this](const test::SentRequest& request) {
            std::vector<test::ScriptedDatagram> out;
            for (const sim::EchonetSimulator* unit : {&unit_a_, &unit_b_}) {
                if (request.to != "224.0.23.0" && request.to != unit->Address()) continue;
                if (unit == &unit_b_ && b_silent_) continue;
                for (auto& answer : unit->Answer(request.data)) out.push_back({answer.data, answer.from, 0});
            }
            return out;
        });
        // The definition and the plant settings have to be in place before the settings are loaded
        // and logging starts. The plant refers to the definition by its file name without the
        // extension, SimSolar, so the two must be kept in step.
        root_.WriteFile(FileUtil::GetDeviceXmlDirPath() + "/SimSolar.xml",
                        Replaced(kSolarDefinition, "MAKER", kOwnManufacturerCode));
        root_.WriteFile(FileUtil::GetSystemSettingXmlPath(), Replaced(kEchonetPlant, "MAKER", kOwnManufacturerCode));
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
        LoggerLifecycleControl::Register(std::make_shared<LoggerLifecycleAdapter>());
    }
    void TearDown() override {
        // Logging is stopped while the core is still registered and the members still exist, since
        // the responder uses the units of this fixture. It also runs when a test has ended early
        // at a fatal check.
        LoggingManager::GetInstance()->StopLogging();
        LoggerLifecycleControl::Register(nullptr);
    }

    // The requests sent since the mark.
    std::vector<test::SentRequest> SentSince(std::size_t mark) const {
        // Works on one copy of the list, because polling may add frames meanwhile. What it returns
        // therefore also holds polling traffic, and the tests filter it by service and property
        // code.
        const auto sent = network_->Sent();
        // A mark beyond the end gives an empty result instead of an iterator past the list.
        const auto first = sent.begin() + static_cast<long>(std::min(mark, sent.size()));
        return std::vector<test::SentRequest>(first, sent.end());
    }

    // Without a value this is the four-parameter read request, with one the five-parameter write
    // request. A write with an empty value cannot be built with it.
    static std::string Unit(const std::string& serial, const std::string& epc, const std::string& value = "") {
        std::vector<std::pair<std::string, std::string>> children = {
            {"1", "0x79"}, {"2", kOwnManufacturerCode}, {"3", serial}, {"4", epc}};
        if (!value.empty()) children.push_back({"5", value});
        return Data(children);
    }

    TestRoot root_;
    sim::EchonetSimulator unit_a_{"10.0.0.41"};
    sim::EchonetSimulator unit_b_{"10.0.0.42"};
    // Atomic so that the test can silence the second unit while polling goes on and the responder
    // may be running.
    std::atomic<bool> b_silent_{false};
    // Declared after the units and the flag that the responder reads, and before the installation
    // that takes it, because members are built in this order and destroyed in reverse.
    std::shared_ptr<test::ScriptedNetwork> network_ = std::make_shared<test::ScriptedNetwork>();
    test::ScriptedNetwork::Installed installed_{network_};
};

TEST_F(EchonetCommandsSimTest, EchonetReadWriteAndBatteryResetReachTheAddressedDeviceOnly) {
    // The last check counts a log line, so the level is set and the capture opened before logging
    // starts.
    LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
    LogCapture log;
    LoggingManager::GetInstance()->StartLogging();

    // Both units discovered, registered after the configured one and
    // answering; the configured one was never seen.
    std::vector<std::string> states;
    // Discovery takes time, so the state command is repeated every 50 ms for up to 30 seconds. The
    // rest of the test needs both units registered, hence the fatal check. The last answer is kept
    // outside the lambda to be printed if the wait runs out.
    ASSERT_TRUE(WaitFor(
        [&] {
            states = Ask("GetDeviceCommunicationState").Texts();
            return states == std::vector<std::string>{"0", "1", "1"};
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50)))
        << ::testing::PrintToString(states);

    // A read of a property the polling never reads goes to its unit only.
    std::size_t mark = network_->Sent().size();
    // The definition polls 0xE0 only, so a Get for 0xD0 after the mark can come from this command
    // alone.
    Reply reply = Ask(kCommandReadFromEchonetDevice, Unit("SIM-S001", "0xD0"));
    EXPECT_EQ(reply.status, "SUCCESS");
    EXPECT_EQ(reply.Texts(), std::vector<std::string>{"0x00"});
    std::vector<std::string> asked;
    for (const auto& request : SentSince(mark)) {
        if (Carries(request, 0x62, 0xD0)) asked.push_back(request.to);
    }
    // Comparing the whole list checks two things at once: the request went to the first unit, and
    // it was sent once, with none to the second.
    EXPECT_EQ(asked, std::vector<std::string>{"10.0.0.41"});

    // An EPC of two or five characters, blanks around the serial, a unit
    // that was never discovered: nothing read.
    for (const std::string& data : {Unit("SIM-S001", "E0"), Unit("SIM-S001", "0x0E0"), Unit(" SIM-S001", "0xE0"),
                                    Unit("SIM-S009", "0xE0")}) {
        SCOPED_TRACE(data);
        reply = Ask(kCommandReadFromEchonetDevice, data);
        // These requests have all four parameters filled, so they are not refused with code 400.
        // They end as a read that found no value, which means the serial is compared with its
        // blank and the property code has to be four characters long.
        EXPECT_EQ(reply.status, "FAILURE");
        EXPECT_FALSE(reply.has_detail);
        EXPECT_EQ(reply.Texts(), std::vector<std::string>{""});
    }

    // A write changes the addressed unit and no other.
    mark = network_->Sent().size();
    // The service code to look for is now 0x61, the write request that asks for a response. The
    // mark was taken afresh so that earlier frames do not count.
    EXPECT_EQ(Ask(kCommandWriteToEchonetDevice, Unit("SIM-S001", "0xE5", "0x40")).status, "SUCCESS");
    asked.clear();
    for (const auto& request : SentSince(mark)) {
        if (Carries(request, 0x61, 0xE5)) asked.push_back(request.to);
    }
    EXPECT_EQ(asked, std::vector<std::string>{"10.0.0.41"});
    // Reading both units back shows the effect and not just the traffic: the first holds the new
    // 0x40, the second still the 0x32 it was loaded with.
    EXPECT_EQ(Ask(kCommandReadFromEchonetDevice, Unit("SIM-S001", "0xE5")).Texts(), std::vector<std::string>{"0x40"});
    EXPECT_EQ(Ask(kCommandReadFromEchonetDevice, Unit("SIM-S002", "0xE5")).Texts(), std::vector<std::string>{"0x32"});

    // The reset goes to both registered units; the second is silent now.
    b_silent_ = true;
    reply = Ask(kCommandResetStorageBattery);
    EXPECT_EQ(reply.status, "FAILURE");
    EXPECT_EQ(reply.code, "500");
    EXPECT_EQ(reply.message, kResetFailed);
    // The property tables know no 0xF1 for this class, so the host layer
    // sends neither write; each unit's write was still asked for.
    const std::string text = log.Finish();
    // One line per discovered unit. The plant file starts with an empty device list, for which a
    // reset writes nothing, so two lines also show that discovery entered both units there.
    EXPECT_EQ(LogCapture::Count(text, "<hostApp_write>: nothing to send. EPC[f1]"), 2u);
}

// Both maps take the numbered parameters the same way and differ only in
// what becomes of a missing or empty one.
TEST(NumberedParameterMapTest, EachMapKeepsOrDropsMissingAndEmptyParameters) {
    // Chosen to hold each kind of input: 2 is empty, 4 is missing, 3 has blanks around it and 9
    // has no name in either map.
    const Map given{{"1", "0x7D"}, {"2", ""}, {"3", " SIM "}, {"5", "0x40"}, {"9", "x"}};
    // The missing parameter 4 becomes an empty EPC, just like the empty parameter 2. Number 5 is
    // left out because the read takes the first four names only.
    EXPECT_EQ(EchonetParameterMap::Build(given, EchonetParameterMap::kReadKeys),
              (Map{{"ClassCode", "0x7D"}, {"MakerCode", ""}, {"Serial", " SIM "}, {"EPC", ""}}));
    EXPECT_EQ(EchonetParameterMap::Build(given, EchonetParameterMap::kWriteKeys),
              (Map{{"ClassCode", "0x7D"}, {"MakerCode", ""}, {"Serial", " SIM "}, {"EPC", ""}, {"WriteData", "0x40"}}));
    // A count above the five known names is cut to five, and a negative one gives an empty map.
    EXPECT_EQ(EchonetParameterMap::Build(given, 9).size(), 5u);
    EXPECT_TRUE(EchonetParameterMap::Build(given, -1).empty());
    // Here a missing parameter has no entry, whatever the flag: number 4 leaves no key behind. The
    // flag decides about empty ones; with true the empty number 2 stays as 485Address, with false
    // it is dropped too.
    EXPECT_EQ(DeviceParameterMap::Build(given, true),
              (Map{{"ChannelNumber", "0x7D"}, {"485Address", ""}, {"ModbusAddress", " SIM "}, {"ModelName", "0x40"}}));
    EXPECT_EQ(DeviceParameterMap::Build(given, false),
              (Map{{"ChannelNumber", "0x7D"}, {"ModbusAddress", " SIM "}, {"ModelName", "0x40"}}));
}

}  // namespace
}  // namespace orvf
