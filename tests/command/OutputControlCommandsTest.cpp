// The output-control commands against the simulated output-control daemon
// and the test cloud: the daemon's answer (none, a failure with its code and
// text, success) as records of a successful reply, texts the daemon's fields
// would cut refused before anything is sent, the settings edits, and a
// schedule transfer that marks as sent only the rows it sent.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../control/OutputControlTestSupport.h"
#include "PvocdSimulator.h"
#include "CommandTestSupport.h"
#include "command/ReceiveRequestCommandExecutor.h"
#include "core/DaemonSystemSettingHooks.h"
#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "support/TestCloudServer.h"

namespace orvf {
namespace {

using namespace oc_test;
using command_test::Read;
using command_test::Request;
using command_test::Response;

// The records of a reply in order of "x", as "x=text".
std::vector<std::string> Records(const std::string& reply) {
    // Text that does not parse, or has no responseData, gives an empty list, so a comparison with
    // expected records fails instead of dereferencing null.
    std::vector<std::string> out;
    const std::unique_ptr<XmlNode> root = XmlNode::ParseString(reply);
    const XmlNode* data = root ? root->Find("responseData") : nullptr;
    if (data == nullptr) return out;
    for (const auto& child : *data->children_) out.push_back(child->GetAttribute("x") + "=" + child->value_);
    return out;
}

// Values are numbered from 1 by position: {"a", "b"} becomes p elements with x 1 and 2. The text
// goes in unescaped, so a value holding mark-up characters would change the XML.
std::string Data(const std::vector<std::string>& values) {
    std::string text = "<requestData>";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += "<p x=\"" + std::to_string(i + 1) + "\">" + values[i] + "</p>";
    }
    return text + "</requestData>";
}

// An empty list sends no requestData element at all, while {""} sends one empty value; the two
// reach the command as different requests.
std::string RunOc(const std::string& command, const std::vector<std::string>& values = {}) {
    ReceiveRequestCommandExecutor executor;
    return executor.Execute(Request("9", command, values.empty() ? "" : Data(values)));
}

class OutputControlCommandsTest : public OutputControlTest {
protected:
    void SetUp() override {
        OutputControlTest::SetUp();
        LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "5");
        // The cloud has to be started before the settings are written, because its URL goes into
        // the plant file below.
        cloud_.Start();
        // Settings edits reach the test cloud as in the daemon.
        SystemSettingHooks::Register(std::make_shared<DaemonSystemSettingHooks>());
        root_->WriteFile(FileUtil::GetSystemSettingXmlPath(), Plant(General("", 0, cloud_.Url()), {}));
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
        OutputControlManager::GetInstance()->UpdateOutputControlSetting();
        MakeScheduleFiles();
        simulator_ = StartSimulator();
    }
    void TearDown() override {
        cloud_.Stop();
        OutputControlTest::TearDown();
    }
    static std::string Setting(const std::string& name) {
        const std::unique_ptr<XmlNode> root =
            XmlNode::ParseString(StringUtil::ReadFile(FileUtil::GetSystemSettingXmlPath()));
        const XmlNode* node = root ? root->Find("general/" + name) : nullptr;
        return node ? node->value_ : "<none>";
    }
    // One line per row as time|rate|sent, with the time in epoch seconds. Sorting by time makes
    // the text comparable whatever order the rows were inserted in.
    static std::string Stored() {
        return SqliteShell(ScheduleFile(), "SELECT time, controlRate, sent FROM output_control_schedule ORDER BY time;");
    }
    TestCloudServer cloud_;
};

TEST_F(OutputControlCommandsTest, DaemonAnswersBecomeRecords) {
    struct Case {
        std::string command;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {kCommandUpdateOutputControlScheduleForLogger, {}},
        {kCommandOutputControlPlantIdCheckForLogger, {"OC-2", "https://schedule.example/api"}},
        {kCommandUpdateFixedScheduleForLogger, {"/var/fixed.csv", "true"}},
        {kCommandEditOutputControlParameter, {"0", "X", "0", "1", "0", "https://x.example/"}},
    };
    // Each command runs twice, first against a daemon that reports a failure, then against one
    // that closes without a reply.
    for (const Case& c : cases) {
        // The previous round left the simulator closing connections, so the fault is cleared
        // before an answer is expected again.
        simulator_->SetFault(pvocd_sim::PvocdSimulator::Fault::kNone);
        // The three parts return joined by colons in the second record: 3, 12 and "bad file" give
        // "result:3:12:bad file".
        simulator_->SetResult(3, 12, "bad file");
        EXPECT_EQ((std::vector<std::string>{"1=FAILURE", "2=pvocd error. result:3:12:bad file"}),
                  Records(RunOc(c.command, c.values)))
            << c.command;
        simulator_->SetFault(pvocd_sim::PvocdSimulator::Fault::kCloseWithoutReply);
        const std::string closed = RunOc(c.command, c.values);
        // The reply's own status stays SUCCESS because the command was carried out; the daemon's
        // failure shows only in the records.
        EXPECT_EQ("SUCCESS", Read(closed).status) << c.command;
        EXPECT_EQ((std::vector<std::string>{"1=FAILURE", "2=pvocd null response."}), Records(closed)) << c.command;
    }
    // Only "1" asks for an overwrite.
    const auto requests = simulator_->Requests();
    ASSERT_FALSE(requests.empty());
    // Without this flag the loop would pass even if no request of type 4 had been recorded.
    bool seen = false;
    for (const auto& request : requests) {
        if (request.type != 4) continue;
        seen = true;
        // The path field starts at byte 8 and is 256 bytes long, so the overwrite byte follows at
        // 8 + 256 = 264. The command was given "true", which is not "1", hence the 0.
        EXPECT_EQ("/var/fixed.csv", pvocd_sim::PvocdSimulator::GetText(request.bytes, 8, 256));
        EXPECT_EQ(0, request.bytes.at(264));
    }
    EXPECT_TRUE(seen);
}

TEST_F(OutputControlCommandsTest, TextsTheDaemonWouldCutAreRefused) {
    // 300 characters in all, more than the 256-byte path field of the fixed schedule request
    // holds.
    const std::string long_path = "/" + std::string(299, 'p');
    // Besides over-long texts, the cases cover an empty path and lists that are one value short,
    // such as five values for the parameter edit, which takes six, or a transfer with a start but
    // no end.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {kCommandUpdateFixedScheduleForLogger, {long_path, "1"}},
        {kCommandUpdateFixedScheduleForLogger, {"", "1"}},
        {kCommandUpdateFixedScheduleForLogger, {"/var/fixed.csv"}},
        {kCommandOutputControlPlantIdCheckForLogger, {std::string(27, 'P'), "https://schedule.example/api"}},
        {kCommandOutputControlPlantIdCheckForLogger, {"OC-2", "https://s.example/" + std::string(240, 'u')}},
        {kCommandOutputControlPlantIdCheckForLogger, {"OC-2"}},
        {kCommandEditOutputControlParameter, {"1", "X", "0", "1", "0"}},
        {kCommandTransferOutputControlSchedule, {"20240501000000"}},
    };
    for (const auto& c : cases) {
        // Unlike a failure reported by the daemon, a refused parameter fails the reply itself,
        // with a code and a message.
        const Response response = Read(RunOc(c.first, c.second));
        EXPECT_EQ("FAILURE", response.status) << c.first;
        EXPECT_EQ(kStatusCode400, response.code) << c.first;
        EXPECT_EQ("Parameter error.", response.message) << c.first;
    }
    // Checked once after the loop, so a single request from any of the cases would show up here.
    EXPECT_EQ(0u, simulator_->RequestCount());
    EXPECT_EQ(0u, cloud_.RequestCount());
}

// The steps share one settings file and one simulator, so each expected value and request count
// builds on the steps before it.
TEST_F(OutputControlCommandsTest, EditsAndFixedScheduleChangeTheSettings) {
    // The edit's values come in pairs, a flag and then the value it guards: plant id, stand-alone,
    // server URL. In the first call all three flags are "0", so "X", "1" and the URL are ignored.
    simulator_->SetResult(0, 0, "");
    // Nothing flagged: the settings stay, the daemon is told.
    EXPECT_EQ((std::vector<std::string>{"1=SUCCESS"}),
              Records(RunOc(kCommandEditOutputControlParameter, {"0", "X", "0", "1", "0", "https://x.example/"})));
    EXPECT_EQ("OC-1", Setting("outputControlPlantId"));
    EXPECT_EQ(1u, simulator_->RequestCount());
    // An empty plant id is written as such.
    EXPECT_EQ((std::vector<std::string>{"1=SUCCESS"}),
              Records(RunOc(kCommandEditOutputControlParameter, {"1", "", "1", "1", "1", "https://x.example/"})));
    EXPECT_EQ("", Setting("outputControlPlantId"));
    EXPECT_EQ("1", Setting("outputControlStandAlone"));
    EXPECT_EQ("https://x.example/", Setting("outputScheduleInformationServerUrl"));
    // A refused URL leaves the file and does not reach the daemon.
    EXPECT_EQ((std::vector<std::string>{"1=FAILURE", "2=Edit SystemSetting.xml error."}),
              Records(RunOc(kCommandEditOutputControlParameter, {"0", "", "0", "0", "1", "ftp://x"})));
    // Still the two requests of the earlier edits; the failed one added none.
    EXPECT_EQ(2u, simulator_->RequestCount());

    // The fixed schedule's plant id (from the daemon's update information)
    // becomes the stand-alone plant id.
    MakeScheduleFiles("FIX-7");
    // The earlier edit left stand-alone at "1". Setting it to "0" first means the "1" expected at
    // the end can only come from the fixed schedule command.
    RunOc(kCommandEditOutputControlParameter, {"0", "", "1", "0", "0", "https://x.example/"});
    EXPECT_EQ("0", Setting("outputControlStandAlone"));
    EXPECT_EQ((std::vector<std::string>{"1=SUCCESS"}),
              Records(RunOc(kCommandUpdateFixedScheduleForLogger, {"/var/fixed.csv", "1"})));
    EXPECT_EQ("FIX-7", Setting("outputControlPlantId"));
    EXPECT_EQ("1", Setting("outputControlStandAlone"));
}

TEST_F(OutputControlCommandsTest, TransferMarksOnlyTheRowsItSent) {
    auto transfer = [](const std::string& start, const std::string& end) {
        return Read(RunOc(kCommandTransferOutputControlSchedule, {start, end}));
    };
    // No rows have been added yet, so a valid range finds nothing.
    EXPECT_EQ("OutputControlSchedule not exist.", transfer("20240501000000", "20240501235959").message);
    AddScheduleEntry("2024-05-01 10:00:00", 60);
    AddScheduleEntry("2024-05-01 11:00:00", 100);
    // Month 13 in the start makes the date invalid, although rows now exist.
    EXPECT_EQ("Date format error.", transfer("20241301000000", "20240501235959").message);
    // Both dates are valid but the start lies after the end; this counts as an empty range, not as
    // a format error.
    EXPECT_EQ("OutputControlSchedule not exist.", transfer("20240502000000", "20240501000000").message);

    // A row the daemon stores while the rows are on their way stays unsent.
    cloud_.SetReply("UpdateOutputControlSchedule", TestCloudServer::StatusReply("SUCCESS", {}, true));
    // The cloud holds back its reply, so the transfer would block this thread; it runs on its own
    // until ReleaseHeld().
    auto pending = std::async(std::launch::async, [&] { return transfer("20240501000000", "20240501235959"); });
    // Once the request has arrived, the rows to send have already been read, so the row added next
    // cannot be among them.
    ASSERT_TRUE(cloud_.WaitForRequests(1, std::chrono::seconds(30)));
    // 10:30 lies between the two rows being sent, so marking by time range instead of by row would
    // wrongly flag it.
    AddScheduleEntry("2024-05-01 10:30:00", 40);
    cloud_.ReleaseHeld();
    const Response sent = pending.get();
    EXPECT_EQ("SUCCESS", sent.status);
    const auto requests = cloud_.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].body.find("20240501080000"));
    // Ordered by time, 10:00 and 11:00 end in 1 and the late 10:30 row in 0.
    EXPECT_EQ(std::to_string(Epoch("2024-05-01 10:00:00")) + "|60|1\n" + std::to_string(Epoch("2024-05-01 10:30:00")) +
                  "|40|0\n" + std::to_string(Epoch("2024-05-01 11:00:00")) + "|100|1\n",
              Stored());

    // A refused send marks nothing.
    cloud_.SetReply("UpdateOutputControlSchedule", TestCloudServer::StatusReply("FAILURE"));
    const Response refused = transfer("20240501000000", "20240501235959");
    EXPECT_EQ(kStatusCode403, refused.code);
    EXPECT_EQ("cloud send failed.", refused.message);
    // The 10:30 row was the only one still unsent, so it alone can show whether the failed send
    // marked anything.
    EXPECT_NE(std::string::npos, Stored().find("|40|0"));

    // Update information without its last update time.
    SqliteShell(InfoFile(), "UPDATE output_control_schedule_update_info SET lastUpdateTime = '';");
    // Rows exist in the range, so the transfer gets past the schedule check and fails on the
    // update information. An emptied time and a deleted row give different messages.
    const Response no_time = transfer("20240501000000", "20240501235959");
    EXPECT_EQ(kStatusCode702, no_time.code);
    EXPECT_EQ("OutputControlScheduleUpdateInfo last update time not exist.", no_time.message);
    SqliteShell(InfoFile(), "DELETE FROM output_control_schedule_update_info;");
    EXPECT_EQ("OutputControlScheduleUpdateInfo not exist.", transfer("20240501000000", "20240501235959").message);
}

}  // namespace
}  // namespace orvf
