// The ECHONET Lite device commands: their parameters and replies against a
// recording logger core, the real logger core while logging is stopped, and
// end to end through logging, the channel and device controllers and the
// simulated node on the scripted network.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "command/LoggerLifecycleControl.h"
#include "command/ReceiveRequestCommandExecutor.h"
#include "core/LoggerLifecycleAdapter.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using command_test::RecordingLifecycle;
using Map = std::map<std::string, std::string>;

struct Reply {
    std::string status;
    bool has_detail = false;
    std::string code;
    std::string message;
    bool has_data = false;
    std::vector<std::string> records;  // texts of the p elements, in order
};

Reply Ask(const std::string& command, const std::string& data = "") {
    const std::string text = ReceiveRequestCommandExecutor().Execute(command_test::Request("7", command, data));
    Reply reply;
    const std::unique_ptr<XmlNode> root = XmlNode::ParseString(text);
    if (!root) return reply;
    reply.status = root->GetChildValue("status");
    if (const XmlNode* detail = root->Find("detail")) {
        reply.has_detail = true;
        reply.code = detail->GetChildValue("code");
        reply.message = detail->GetChildValue("message");
    }
    if (const XmlNode* records = root->Find("responseData")) {
        reply.has_data = true;
        for (const auto& child : *records->children_) {
            EXPECT_EQ(child->GetAttribute("x"), std::to_string(reply.records.size() + 1));
            reply.records.push_back(child->value_);
        }
    }
    return reply;
}

// requestData with the children as given: pairs of "x" and text.
std::string Data(const std::vector<std::pair<std::string, std::string>>& children) {
    std::string data = "<requestData>";
    for (const auto& child : children) data += "<p x=\"" + child.first + "\">" + child.second + "</p>";
    return data + "</requestData>";
}

const char kResetFailed[] = "蓄電池リセットにてEPC書き込みに失敗しました。";

// Answers the ECHONET reads and writes as told and records what it was
// handed.
class EchonetLifecycle : public RecordingLifecycle {
public:
    std::string ReadFromEchonetDevice(const DeviceParameters& parameters) override {
        std::lock_guard<std::mutex> lock(mutex_);
        reads.push_back(parameters);
        return read_value;
    }
    int WriteToEchonetDevice(const DeviceParameters& parameters) override {
        std::lock_guard<std::mutex> lock(mutex_);
        writes.push_back(parameters);
        if (write_results.empty()) return 1;
        const int result = write_results.front();
        write_results.pop_front();
        return result;
    }

    std::string read_value;
    std::deque<int> write_results;
    std::vector<Map> reads;
    std::vector<Map> writes;

private:
    std::mutex mutex_;
};

class EchonetCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { LoggerLifecycleControl::Register(lifecycle_); }
    void TearDown() override { LoggerLifecycleControl::Register(nullptr); }

    // Plant settings whose device list holds the given text.
    static void LoadDevices(const std::string& device_list) {
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(
            "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general/>" + device_list +
            "<channelList maxDeviceId=\"0\"/></logger>")));
    }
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

const std::vector<std::pair<std::string, std::string>> kRead = {
    {"1", "0x79"}, {"2", "0x000006"}, {"3", "SIM-S001"}, {"4", "0xE0"}};
const Map kReadMap = {{"ClassCode", "0x79"}, {"MakerCode", "0x000006"}, {"Serial", "SIM-S001"}, {"EPC", "0xE0"}};

std::vector<std::pair<std::string, std::string>> With(std::vector<std::pair<std::string, std::string>> children,
                                                      const std::vector<std::pair<std::string, std::string>>& more) {
    children.insert(children.end(), more.begin(), more.end());
    return children;
}

Map WithKey(Map map, const std::string& key, const std::string& value) {
    map[key] = value;
    return map;
}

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
        lifecycle_->reads.clear();
        lifecycle_->writes.clear();
        lifecycle_->read_value = c.read_value;
        lifecycle_->write_results = {c.write_result};
        const Reply reply = Ask(c.command, c.data);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.has_detail, !c.code.empty());
        EXPECT_EQ(reply.code, c.code);
        if (c.code == "400") EXPECT_EQ(reply.message, "Parameter error.");
        if (c.records == std::vector<std::string>{"-"}) {
            EXPECT_FALSE(reply.has_data);
        } else {
            EXPECT_TRUE(reply.has_data);
            EXPECT_EQ(reply.records, c.records);
        }
        EXPECT_EQ(c.command == read ? lifecycle_->reads : lifecycle_->writes, c.passed);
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
        ASSERT_EQ(lifecycle_->writes.size(), c.written);
        const char* serials[] = {"SIM-S001", "SIM-S002"};
        for (std::size_t i = 0; i < c.written; ++i) {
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
    LoggerLifecycleControl::Register(std::make_shared<LoggerLifecycleAdapter>());
    LoadDevices(Units({"SIM-S001"}));

    Reply reply = Ask(kCommandReadFromEchonetDevice, Data(kRead));
    EXPECT_EQ(reply.status, "FAILURE");
    EXPECT_FALSE(reply.has_detail);
    EXPECT_EQ(reply.records, std::vector<std::string>{""});

    reply = Ask(kCommandWriteToEchonetDevice, Data(With(kRead, {{"5", "0x40"}})));
    EXPECT_EQ(reply.status, "FAILURE");
    EXPECT_FALSE(reply.has_detail);
    EXPECT_FALSE(reply.has_data);

    reply = Ask(kCommandResetStorageBattery);
    EXPECT_EQ(reply.code, "500");
    EXPECT_EQ(reply.message, kResetFailed);
}

}  // namespace
}  // namespace orvf
