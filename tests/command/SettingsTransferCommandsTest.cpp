// The commands that hand the plant settings out, restore them from a cloud
// server and relay device relocations and test alert mails, against the test
// cloud on loopback and a temporary root: what is sent where, what is
// relayed back, and that a refused or failed restore changes neither the
// settings nor the control histories.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsCommandsTestSupport.h"
#include "database/OCHistoryDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "support/TestCloudServer.h"

namespace orvf {
namespace {

using namespace command_test;
using CallList = std::vector<std::string>;

// Runs the restore, send, device change and alert mail commands end to end and checks both sides:
// the answer the command gives and the requests the test cloud recorded. A test installs a plant
// file, sets the cloud's reply under the name of the command it expects to receive, and only then
// executes. The settings file, the tree in memory, the two histories and the lifecycle calls are
// read back separately, since a half-done restore could change one and not another. Recorded
// requests add up within a test, so a count covers everything since the start or the last
// ClearRequests.
class SettingsTransferCommandsTest : public SettingsCommandFixture {
protected:
    // One row in each control history.
    static void FillHistories() {
        OutputControlHistoryData oc;
        oc.date = "2024-01-01 00:00:00";
        oc.rate = 50;
        // A failing ASSERT leaves only this helper, not the calling test, which is marked failed
        // but runs on. It also needs the helper to return void.
        ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory(
            {std::make_shared<OutputControlHistoryData>(oc)}));
        OvgrRprHistoryData or_row;
        or_row.error_date = "2024-01-01 00:00:00";
        or_row.error_type = 1;
        ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({std::make_shared<OvgrRprHistoryData>(or_row)}));
    }
    // Adds the rows of both tables: 2 after FillHistories, while 0 can only mean that both are
    // empty.
    static std::size_t HistoryRows() {
        OCHistoryDatabase::RowList oc;
        OCHistoryDatabase::GetInstance()->SelectOutputControlHistory(oc);
        ORHistoryDatabase::RowList or_rows;
        ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(or_rows);
        return oc.size() + or_rows.size();
    }
    // Reads the tree held in memory, not the file, so a replacement that was saved but never put
    // in force shows up. No tree and no name element both give an empty string.
    static std::string PlantNameInForce() {
        const auto tree = SystemSettingXmlManager::GetInstance()->GetTree();
        const XmlNode* name = tree ? tree->Find("general/plantName") : nullptr;
        return name ? name->value_ : std::string();
    }
    // The value of record x in the requestData of a request sent.
    static std::string Record(const TestCloudServer::Received& request, int x) {
        const std::unique_ptr<XmlNode> root = XmlNode::ParseString(request.body);
        const XmlNode* record = root ? root->Find("requestData/p[x:" + std::to_string(x) + "]") : nullptr;
        // "absent" keeps a missing record, or a body that does not parse, apart from a record that
        // is there but empty; the alert mail test expects empty ones.
        return record ? record->value_ : "absent";
    }
    static std::string Parameters(const std::vector<std::string>& values) {
        std::string data;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Records count from 1, so P9 and L9 become records 1 and 2. Values go in unescaped,
            // which lets a case pass a character reference for the parser to resolve.
            data += "<p x=\"" + std::to_string(i + 1) + "\">" + values[i] + "</p>";
        }
        return Data(data);
    }
};

TEST_F(SettingsTransferCommandsTest, SendConfigAnswersTheFileAsStored) {
    Install(Plant());
    (*lifecycle_)->edit_state = 0;
    const std::string first = RunCommand("SendConfig");
    EXPECT_EQ("SUCCESS", Read(first).status);
    EXPECT_NE(std::string::npos, first.find("<plantName>Plant A</plantName>"));
    // Compares the raw answers, so both commands must give the same text to the last byte.
    EXPECT_EQ(first, RunCommand("SendConfigReadForLogger"));
    // Unlike SettingEditStartForLogger, reading the settings this way must not open an edit.
    EXPECT_EQ(0, (*lifecycle_)->edit_state);

    ::unlink(FileUtil::GetSystemSettingXmlPath().c_str());
    // Only the file is gone, the settings in memory are not: the command has to fail rather than
    // answer from memory.
    const Response missing = Execute("SendConfig");
    EXPECT_EQ("500", missing.code);
    EXPECT_EQ("Read SystemSetting.xml failed.", missing.message);
}

// Nothing changes, locally, until the server's settings have been read
// and checked and then saved.
TEST_F(SettingsTransferCommandsTest, RefusedOrFailedRestoresChangeNothing) {
    Install(Plant());
    FillHistories();
    const std::string settings = SettingsBytes();
    const std::string restore_url = cloud_.Url("/restore");
    // Differs from the installed plant in its name alone, so "Plant S" turning up anywhere would
    // reveal a partly applied restore.
    PlantFile served = Plant();
    served.name = "Plant S";

    struct Case {
        const char* what;
        std::vector<std::string> parameters;
        std::string reply;  // "": no request expected
        bool read_only;
        std::string code;
        std::string message;
    };
    const std::string invalid = "Invalid request parameter";
    // The first five cases must be turned down before anything is sent. The last three get as far
    // as the cloud and fail there, on the content received, or on saving it.
    const Case cases[] = {
        {"no plant", {"", "L9", restore_url}, "", false, "400", invalid},
        {"no logger", {"P9", "", restore_url}, "", false, "400", invalid},
        {"no url", {"P9", "L9"}, "", false, "400", invalid},
        {"not a web server", {"P9", "L9", "file:///etc/passwd"}, "", false, "400", invalid},
        {"line break in url", {"P9", "L9", restore_url + "&#10;x"}, "", false, "400", invalid},
        {"refused", {"P9", "L9", restore_url}, TestCloudServer::ResponseDocument("{id}", "FAILURE"), false, "500",
         "ReplaceConfig command failed."},
        {"no logger element", {"P9", "L9", restore_url}, TestCloudServer::ResponseDocument("{id}", "SUCCESS", "<x/>"),
         false, "500", "Could not load receive SystemSetting.xml"},
        {"read-only settings folder",
         {"P9", "L9", restore_url},
         TestCloudServer::ResponseDocument("{id}", "SUCCESS", served.Text()),
         true,
         "500",
         "Could not apply receive SystemSetting.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the count of 0 or 1 expected below would include the requests of earlier
        // cases.
        cloud_.ClearRequests();
        TestCloudServer::Reply reply;
        reply.body = c.reply;
        cloud_.SetReply("ReplaceConfig", reply);
        const std::string data = Parameters(c.parameters);
        const Response response =
            c.read_only ? ExecuteReadOnly("RestoreConfigForLogger", data) : Execute("RestoreConfigForLogger", data);
        EXPECT_EQ("FAILURE", response.status);
        EXPECT_EQ(c.code, response.code);
        EXPECT_EQ(c.message, response.message);
        EXPECT_EQ(c.reply.empty() ? 0u : 1u, cloud_.RequestCount());
        EXPECT_EQ(settings, SettingsBytes());
        EXPECT_EQ("Plant A", PlantNameInForce());
        EXPECT_EQ(2u, HistoryRows());
    }
    // Checked once after the loop, so it holds for all cases, the failed save included: logging
    // was never stopped.
    EXPECT_TRUE(LifecycleCalls().empty());
}

TEST_F(SettingsTransferCommandsTest, RestoreAsksTheGivenServerAndReplacesTheSettings) {
    Install(Plant());
    FillHistories();
    const std::string old_bytes = SettingsBytes();
    PlantFile served = Plant();
    served.name = "Plant S";
    TestCloudServer::Reply reply;
    reply.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS", served.Text());
    cloud_.SetReply("ReplaceConfig", reply);

    const Response response = Execute("RestoreConfigForLogger", Parameters({"P9", "L9", cloud_.Url("/restore")}));
    EXPECT_EQ("SUCCESS", response.status);
    const auto requests = cloud_.Requests();
    // Guards the index below. Only the first request is looked at, and the total is left open.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("ReplaceConfig", requests[0].command);
    EXPECT_EQ("/restore", requests[0].path);
    EXPECT_EQ("P9", Record(requests[0], 1));
    EXPECT_EQ("L9", Record(requests[0], 2));
    // Record 3 is not the command's third parameter: the url only decides where the request goes,
    // as the path above shows.
    EXPECT_EQ("S1", Record(requests[0], 3));
    EXPECT_EQ("Plant S", PlantNameInForce());
    EXPECT_NE(std::string::npos, SettingsBytes().find("Plant S"));
    EXPECT_EQ(old_bytes, BackupBytes());
    EXPECT_EQ(0u, HistoryRows());
    // Comparing whole lists fixes the order as well, and rules out further calls such as
    // SetEditState.
    EXPECT_EQ((CallList{"SendAppVersion", "RunPostCloudCooperationScript", "StopLogging", "StartLogging"}),
              LifecycleCalls());
}

TEST_F(SettingsTransferCommandsTest, DeviceChangeIsRelayedOnlyForCompleteSettings) {
    const std::string relocation = "<requestData><l x=\"1\">1;3</l></requestData>";
    Install(Plant(false));
    // With incomplete settings the command reports success although nothing is relayed.
    EXPECT_EQ("SUCCESS", Execute("DeviceChangeForLogger", relocation).status);
    EXPECT_EQ(0u, cloud_.RequestCount());

    Install(Plant());
    TestCloudServer::Reply reply;
    reply.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS", "<moved no=\"3\">ok</moved>");
    cloud_.SetReply("RelocateDevice", reply);
    const std::string relayed = RunCommand("DeviceChangeForLogger", relocation);
    EXPECT_EQ("SUCCESS", Read(relayed).status);
    EXPECT_NE(std::string::npos, relayed.find("<moved no=\"3\">ok</moved>"));
    ASSERT_EQ(1u, cloud_.RequestCount());
    EXPECT_NE(std::string::npos, cloud_.Requests()[0].body.find("1;3"));

    cloud_.SetReply("RelocateDevice", TestCloudServer::StatusReply("FAILURE"));
    const Response refused = Execute("DeviceChangeForLogger", relocation);
    EXPECT_EQ("500", refused.code);
    EXPECT_EQ("Send RelocateDevice failed.", refused.message);
    EXPECT_EQ("400", Execute("DeviceChangeForLogger").code);
    // The relayed and the refused relocation make 2, so the call without data was rejected before
    // sending.
    EXPECT_EQ(2u, cloud_.RequestCount());
}

TEST_F(SettingsTransferCommandsTest, TestAlertMailsCarryTheFixedTexts) {
    PlantFile offline = Plant();
    offline.url.clear();
    Install(offline);
    // Passes no level either, so this answer also shows that cloud access is checked before the
    // parameters.
    const Response no_cloud = Execute("AlertMailSendForLogger");
    EXPECT_EQ("400", no_cloud.code);
    EXPECT_EQ("Send SendLoggerAlertMail to server failed. IsNeedCloudAccess is false. ", no_cloud.message);

    Install(Plant());
    const Response no_level = Execute("AlertMailSendForLogger", Parameters({""}));
    EXPECT_EQ("400", no_level.code);
    EXPECT_EQ("Send SendLoggerAlertMail to server failed. parameter:error_level is empty. ", no_level.message);
    EXPECT_EQ(0u, cloud_.RequestCount());

    TestCloudServer::Reply reply;
    reply.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS", "<mail>queued</mail>");
    cloud_.SetReply("SendLoggerAlertMail", reply);
    const std::string sent = RunCommand("AlertMailSendForLogger", Parameters({"3"}));
    EXPECT_EQ("SUCCESS", Read(sent).status);
    EXPECT_NE(std::string::npos, sent.find("<mail>queued</mail>"));
    EXPECT_EQ("SUCCESS", Execute("AlertMailSendForLogger", Parameters({"R"})).status);
    const auto requests = cloud_.Requests();
    ASSERT_EQ(2u, requests.size());
    const std::vector<std::string> level_3 = {"3", "0000", "Test transmission", "test pcs", "test device", "0",
                                              "test contact"};
    const std::vector<std::string> level_r = {"R", "0000", "Test transmission", "test pcs", "test device", "", ""};
    // Record 2 is left out because its text is not fixed; its length is checked below. Index 5
    // therefore means record 7, which is "0" for level 3 and empty for level R.
    const int records[] = {1, 3, 4, 5, 6, 7, 8};
    for (std::size_t i = 0; i < level_3.size(); ++i) {
        EXPECT_EQ(level_3[i], Record(requests[0], records[i])) << records[i];
        EXPECT_EQ(level_r[i], Record(requests[1], records[i])) << records[i];
    }
    EXPECT_EQ(14u, Record(requests[0], 2).size());

    cloud_.SetReply("SendLoggerAlertMail", TestCloudServer::StatusReply("FAILURE"));
    // A valid level gets past the checks that answer 400, so the 500 comes from the cloud's
    // refusal.
    const Response refused = Execute("AlertMailSendForLogger", Parameters({"1"}));
    EXPECT_EQ("500", refused.code);
    EXPECT_EQ("Send SendLoggerAlertMail to server failed. ", refused.message);
}

}  // namespace
}  // namespace orvf
