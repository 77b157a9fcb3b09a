// The commands that open and end a settings edit and replace the plant
// settings, against the test cloud on loopback and a temporary root: what a
// refused or failed replacement leaves (the old files byte for byte, the old
// settings, logging again), what a replacement changes, the marker files of
// an ended edit, and two replacements at once.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "SettingsCommandsTestSupport.h"
#include "command/LoggerServer.h"
#include "command/SystemSettingReplacement.h"
#include "database/OCHistoryDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "database/OutputControlHistoryData.h"
#include "database/OvgrRprHistoryData.h"
#include "settings/XmlDataLoggerAttribute.h"
#include "support/TestCloudServer.h"
#include "support/WaitFor.h"
#include "upload/DeviceSettingXmlSyncManager.h"

namespace orvf {
namespace {

using namespace command_test;
using CallList = std::vector<std::string>;

class SettingsEditCommandsTest : public SettingsCommandFixture {};

// The settings tree as saved, without the stamp a refresh puts on it.
std::string Unstamped(const std::string& text) {
    std::unique_ptr<XmlNode> tree = XmlNode::ParseString(text);
    if (!tree) return "unparsable";
    tree->attributes_->erase("timestamp");
    return tree->ToText();
}

std::string PlantNameInForce() {
    const auto tree = SystemSettingXmlManager::GetInstance()->GetTree();
    const XmlNode* name = tree ? tree->Find("general/plantName") : nullptr;
    return name ? name->value_ : std::string();
}

TEST_F(SettingsEditCommandsTest, RefusedReplacementsChangeNothing) {
    Install(Plant());
    PlantFile bad_url = Plant();
    bad_url.url = "file:///etc/passwd";
    const std::string good = Data(Plant().Text());
    struct Case {
        const char* command;
        std::string data;
        std::uint8_t edit_state;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {"FinishConfig", "", 0, "400", "request null."},
        {"ReceiveConfig", "", 0, "400", "Receive SystemSetting.xml load failed. logger tag not found."},
        {"FinishConfig", Data("<loggers/>"), 0, "400", "Load SystemSetting.xml failed. logger tag not found."},
        {"SettingEditEndForLogger", Data(""), 0, "400", "Load SystemSetting.xml failed. logger tag not found."},
        {"FinishConfig", Data(bad_url.Text()), 0, "400", "Load SystemSetting.xml failed."},
        {"FinishConfig", Data(bad_url.Text()), 1, "400", "Load SystemSetting.xml failed."},
        {"ReceiveConfig", Data(bad_url.Text()), 0, "403", "Load SystemSetting.xml failed."},
        {"SettingEditEndForLogger", Data(bad_url.Text()), 1, "400", "Load SystemSetting.xml failed."},
        {"FinishConfig", good, 1, "403", "Logger Editing."},
    };
    const std::string settings = SettingsBytes();
    const std::string backup = BackupBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.message);
        (*lifecycle_)->edit_state = c.edit_state;
        const Response response = Execute(c.command, c.data);
        EXPECT_EQ("FAILURE", response.status);
        EXPECT_EQ(c.code, response.code);
        EXPECT_EQ(c.message, response.message);
        EXPECT_EQ(settings, SettingsBytes());
        EXPECT_EQ(backup, BackupBytes());
        EXPECT_EQ(c.edit_state, (*lifecycle_)->edit_state);
    }
    EXPECT_TRUE(LifecycleCalls().empty());
    EXPECT_TRUE(Processes("timedatectl").empty());
    EXPECT_EQ(0u, cloud_.RequestCount());

    // The server refuses the edited file: nothing is saved or stopped.
    cloud_.SetReply("ReceiveConfig", TestCloudServer::StatusReply("FAILURE"));
    (*lifecycle_)->edit_state = 1;
    const Response refused = Execute("SettingEditEndForLogger", good);
    EXPECT_EQ("500", refused.code);
    EXPECT_EQ("Send SystemSetting.xml to server failed.", refused.message);
    EXPECT_EQ(settings, SettingsBytes());
    EXPECT_EQ(1, (*lifecycle_)->edit_state);
    EXPECT_TRUE(LifecycleCalls().empty());
}

// A save that fails (read-only settings folder) leaves the old files, the
// old settings in force and the old zone, with logging running again.
TEST_F(SettingsEditCommandsTest, FailedSavesLeaveTheDaemonAsItWas) {
    Install(Plant());
    const std::string settings = SettingsBytes();
    const std::string backup = BackupBytes();
    PlantFile next = Plant();
    next.name = "Plant B";
    next.zone = "Europe/Berlin";
    struct Case {
        const char* command;
        CallList calls;
        std::vector<std::string> zones;
    };
    const Case cases[] = {
        {"FinishConfig", {"StopLogging", "StartLogging"}, {"Europe/Berlin", "Asia/Tokyo"}},
        {"ReceiveConfig", {}, {}},
        {"SettingEditEndForLogger", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::size_t calls_before = LifecycleCalls().size();
        (*runner_)->Clear();
        cloud_.ClearRequests();
        const Response response = ExecuteReadOnly(c.command, Data(next.Text()));
        EXPECT_EQ("500", response.code);
        EXPECT_EQ("Save SystemSetting.xml failed.", response.message);
        EXPECT_EQ(settings, SettingsBytes());
        EXPECT_EQ(backup, BackupBytes());
        EXPECT_EQ("Asia/Tokyo", SystemSettingXmlManager::GetInstance()->GetTimezone());
        const CallList all = LifecycleCalls();
        EXPECT_EQ(c.calls, CallList(all.begin() + static_cast<long>(calls_before), all.end()));
        std::vector<std::string> zones;
        for (const auto& argv : Processes("timedatectl")) zones.push_back(argv.back());
        EXPECT_EQ(c.zones, zones);
    }
    // Only the edit end sent the file before its save failed.
    EXPECT_EQ(std::vector<std::string>{"ReceiveConfig"}, CloudCommands());
}

// A save that goes wrong after it has written: the file shorter than the
// tree's text (as a full medium leaves it) or the new file refused once the
// backup was written. Both files come back byte for byte; a save that goes
// right keeps the old file as the backup.
TEST_F(SettingsEditCommandsTest, ASaveFailingAfterItWroteBringsBothFilesBack) {
    Install(Plant());
    root_->WriteFile(FileUtil::GetSystemSettingBackupXmlPath(), "<logger serial=\"older\"/>\n");
    const std::string settings = SettingsBytes();
    const std::string backup = BackupBytes();
    ASSERT_NE(settings, backup);
    PlantFile next = Plant();
    next.name = "Plant B";
    const auto checked = [&next](bool writable) {
        std::unique_ptr<XmlNode> tree = XmlNode::ParseString(next.Text());
        // A name no file may hold: the writer refuses the tree.
        if (!writable) tree->AddChild(std::make_unique<XmlNode>("no name"));
        return SystemSettingReplacement::CheckLoad(std::move(tree));
    };

    // A save that goes right: the new file, the old one as the backup.
    const std::unique_ptr<SystemSettingXmlManager> good = checked(true);
    ASSERT_TRUE(good);
    EXPECT_TRUE(SystemSettingReplacement("Test").Save(*good, 1));
    const std::uint64_t saved_size = SettingsBytes().size();
    EXPECT_NE(std::string::npos, SettingsBytes().find("Plant B"));
    EXPECT_EQ(settings, BackupBytes());
    root_->WriteFile(FileUtil::GetSystemSettingXmlPath(), settings);
    root_->WriteFile(FileUtil::GetSystemSettingBackupXmlPath(), backup);

    struct Case {
        const char* what;
        std::uint64_t minimum_size;
        bool writable;
    };
    const Case cases[] = {
        {"file shorter than it must be", saved_size + 1, true},
        {"new file refused after the backup", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<SystemSettingXmlManager> manager = checked(c.writable);
        ASSERT_TRUE(manager);
        EXPECT_FALSE(SystemSettingReplacement("Test").Save(*manager, c.minimum_size));
        EXPECT_EQ(settings, SettingsBytes());
        EXPECT_EQ(backup, BackupBytes());
    }
}

// The page /ResetLogger through the server: the factory default becomes the
// plant settings, the two histories are emptied, the edit ends.
TEST_F(SettingsEditCommandsTest, ResetLoggerPutsTheFactoryDefaultInForce) {
    Install(Plant());
    PlantFile factory;
    factory.name = "Factory";
    factory.registered = false;
    root_->WriteFile(FileUtil::GetDefaultSystemSettingXmlPath(), factory.Text());
    auto oc = std::make_shared<OutputControlHistoryData>();
    oc->date = "2024-05-01 09:00:00";
    oc->rate = 80;
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory({oc}));
    auto ovgr = std::make_shared<OvgrRprHistoryData>();
    ovgr->error_date = "2024-05-01 09:00:00";
    ovgr->error_type = 1;
    ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({ovgr}));
    (*lifecycle_)->edit_state = 1;
    const std::string settings = SettingsBytes();

    LoggerServer server(LoopbackOptions());
    ASSERT_TRUE(server.Start());
    const HttpReply reply = Send(server.GetPort(), "GET", "/ResetLogger");
    server.Stop();
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("SUCCESS", Read(reply.body).status) << reply.body;

    EXPECT_EQ(Unstamped(factory.Text()), Unstamped(SettingsBytes()));
    EXPECT_EQ(settings, BackupBytes());
    EXPECT_EQ("Factory", PlantNameInForce());
    OCHistoryDatabase::RowList oc_rows;
    OCHistoryDatabase::GetInstance()->SelectOutputControlHistory(oc_rows);
    EXPECT_TRUE(oc_rows.empty());
    ORHistoryDatabase::RowList or_rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(or_rows);
    EXPECT_TRUE(or_rows.empty());
    EXPECT_EQ(0, (*lifecycle_)->edit_state);
    // Never sent to the cloud, whatever the factory file says.
    EXPECT_EQ(0u, cloud_.RequestCount());
    EXPECT_TRUE(FileUtil::Exists(FileUtil::GetEditEndCheckFilePath()));
}

TEST_F(SettingsEditCommandsTest, FinishConfigReplacesKeepsTheBackupAndLogsAgain) {
    Install(Plant(false));
    const std::string old_bytes = SettingsBytes();
    struct Case {
        std::string zone;
        bool zone_command;
    };
    const Case cases[] = {
        {"Europe/Berlin", true},   // a zone of this box
        {"Europe/Berlin", false},  // the same as before: nothing to run
        {"Europe/../../etc", false},
        {"-Europe/Nowhere", false},
        {"Europe/Nowhere", false},  // no zone file
    };
    std::string previous = old_bytes;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        (*runner_)->Clear();
        PlantFile next = Plant();
        next.zone = c.zone;
        next.name = "Plant " + std::to_string(++round);
        const Response response = Execute("FinishConfig", Data(next.Text()));
        EXPECT_EQ("SUCCESS", response.status);
        EXPECT_EQ(previous, BackupBytes());
        previous = SettingsBytes();
        EXPECT_EQ(Unstamped(next.Text()), Unstamped(previous));
        EXPECT_NE(std::string::npos, previous.find("Plant " + std::to_string(round)));
        EXPECT_EQ(c.zone, SystemSettingXmlManager::GetInstance()->GetTimezone());
        EXPECT_EQ(c.zone_command ? 1u : 0u, Processes("timedatectl").size());
    }
    // The stamp is this box's, made now.
    EXPECT_NE("20240101000000", SystemSettingXmlManager::GetInstance()->GetLoggerAttribute()->GetTimestamp());
    CallList expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        expected.push_back("StopLogging");
        expected.push_back("StartLogging");
    }
    EXPECT_EQ(expected, LifecycleCalls());
    // The first completed configuration has the device files synchronised.
    EXPECT_TRUE(DeviceSettingXmlSyncManager::GetInstance()->IsSyncing());
}

TEST_F(SettingsEditCommandsTest, AnEditEndsWithItsMarkersOnlyWhenItCarriesData) {
    Install(Plant(false));
    const std::string edit_end = FileUtil::GetEditEndCheckFilePath();
    const std::string cooperation = FileUtil::GetCloudCooperationStatePath();

    const std::string opened = RunCommand("SettingEditStartForLogger");
    EXPECT_EQ("SUCCESS", Read(opened).status);
    EXPECT_NE(std::string::npos, opened.find("<plantName>Plant A</plantName>"));
    EXPECT_EQ(1, (*lifecycle_)->edit_state);
    EXPECT_EQ("SUCCESS", Execute("SettingEditStartForLogger").status);
    const Response editing = Execute("StartConfig");
    EXPECT_EQ("403", editing.code);
    EXPECT_EQ("Logger editing.", editing.message);

    // No data: the edit ends and nothing else happens.
    EXPECT_EQ("SUCCESS", Execute("SettingEditEndForLogger").status);
    EXPECT_EQ(0, (*lifecycle_)->edit_state);
    EXPECT_EQ("20240101000000", Execute("StartConfig").record);
    EXPECT_FALSE(FileUtil::Exists(edit_end));
    EXPECT_FALSE(FileUtil::Exists(cooperation));
    EXPECT_EQ(0u, cloud_.RequestCount());

    // The first completed configuration: uploaded with this box's stamp,
    // saved as received, logging left stopped, both markers made.
    EXPECT_EQ("SUCCESS", Execute("SettingEditStartForLogger").status);
    PlantFile next = Plant();
    next.name = "Plant B";
    const Response ended = Execute("SettingEditEndForLogger", Data(next.Text()));
    EXPECT_EQ("SUCCESS", ended.status);
    ASSERT_EQ(std::vector<std::string>{"ReceiveConfig"}, CloudCommands());
    EXPECT_EQ(std::string::npos, cloud_.Requests()[0].body.find("20240101000000"));
    EXPECT_EQ(Unstamped(next.Text()), Unstamped(SettingsBytes()));
    EXPECT_NE(std::string::npos, SettingsBytes().find("20240101000000"));
    EXPECT_EQ("Plant B", PlantNameInForce());
    EXPECT_TRUE(FileUtil::Exists(edit_end));
    EXPECT_TRUE(FileUtil::Exists(cooperation));
    EXPECT_EQ((CallList{"SetEditState 1", "SetEditState 1", "SetEditState 0", "SetEditState 1", "StopLogging",
                     "SendAppVersion", "SetEditState 0", "StopProhibitedWatchdog"}),
              LifecycleCalls());
}

TEST_F(SettingsEditCommandsTest, ReceiveConfigSavesAsReceivedAndRunsTheFirstCompletionSteps) {
    Install(Plant(false));
    (*lifecycle_)->edit_state = 1;
    PlantFile next = Plant();
    next.name = "Plant R";
    const Response response = Execute("ReceiveConfig", Data(next.Text()));
    EXPECT_EQ("SUCCESS", response.status);
    EXPECT_EQ(Unstamped(next.Text()), Unstamped(SettingsBytes()));
    EXPECT_EQ("Plant R", PlantNameInForce());
    EXPECT_EQ((CallList{"RunPostCloudCooperationScript", "StopLogging", "StartLogging", "SendAppVersion",
                     "SetEditState 0"}),
              LifecycleCalls());
}

// Two replacements at once never interleave: the file left is one of the
// two, whole.
TEST_F(SettingsEditCommandsTest, TwoFinishConfigsAtOnceLeaveOneWholeFile) {
    Install(Plant());
    LoggerServer server(LoopbackOptions());
    ASSERT_TRUE(server.Start());
    PlantFile a = Plant();
    a.name = std::string(2000, 'a');
    PlantFile b = Plant();
    b.name = std::string(2000, 'b');
    auto post = [&server](const PlantFile& plant) {
        return Read(Post(server.GetPort(), Request("9", "FinishConfig", Data(plant.Text()))).body).status;
    };
    auto first = std::async(std::launch::async, post, a);
    auto second = std::async(std::launch::async, post, b);
    EXPECT_EQ("SUCCESS", first.get());
    EXPECT_EQ("SUCCESS", second.get());
    server.Stop();
    const std::string saved = Unstamped(SettingsBytes());
    EXPECT_TRUE(saved == Unstamped(a.Text()) || saved == Unstamped(b.Text())) << saved.substr(0, 200);
    EXPECT_EQ((CallList{"StopLogging", "StartLogging", "StopLogging", "StartLogging"}), LifecycleCalls());
}

}  // namespace
}  // namespace orvf
