/*
 * Checks how the system settings manager loads, refreshes, saves and restores the settings file,
 * and how its model answers questions about that file. Each test runs on a temporary root with
 * scripted board and package tools, a fixed clock and the Asia/Tokyo zone, all set up by one
 * fixture. Tests of file handling write a settings file, call the manager, then compare files, log
 * lines and the count of stop requests. Tests of the model feed XML trees straight into a manager
 * of their own, mostly from tables of rows. Checks that depend on once-per-run fault reporting run
 * in a child process and pass their result back as an exit code.
 */
#include "settings/SystemSettingXmlManager.h"

#include "foundation/DeviceUtility.h"
#include "foundation/StringUtil.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <optional>

#include "support/FaultRecorder.h"
#include "support/ZoneGuard.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <Poco/DateTime.h>
#include <Poco/File.h>

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/PlantSettingsTestSupport.h"
#include "settings/TestSystemSettingHooks.h"
#include "settings/VaildTimeManager.h"
#include "settings/XmlDataContactList.h"
#include "settings/XmlDataDeviceInfo.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataLoggerAttribute.h"
#include "settings/XmlDeviceInfo.h"

namespace orvf {
namespace {

using plant_test::BoardIdentity;
using plant_test::FileState;
using plant_test::Identity;
using plant_test::LogCapture;
using plant_test::ScriptedIdentity;
using plant_test::StateOf;
using plant_test::Tree;

// Log checks match on this tag together with the level, as in "[E] " + kTag + " " + message, so
// the tag the manager logs under must stay equal to it.
const std::string kTag = "SystemSettingXmlMgr";

// A settings file whose logger attributes match BoardIdentity unless given.
std::string SettingsFile(const std::string& serial = "SER-1", const std::string& extra = "") {
    // Adjacent literals join before any +, and serial, being a std::string, makes the rest string
    // concatenation. The extra text lands inside general, after system, so a caller can add a
    // general section such as errorValidTime but not a section at logger level. The summaryPeriod
    // code 4 stands for 30 minutes, which differs from the default of 5, so a lost model shows up
    // in the checks.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<logger timestamp=\"20230101000000\" serial=\"" + serial +
           "\" version=\"3.0,2.0\" appversion=\"1.2.0,1.1.0\" loggerId=\"L1\" plantId=\"P1\" planeName=\"Plant\">\n"
           "  <general>\n"
           "    <serverUrl>http://127.0.0.1:8080/x</serverUrl>\n"
           "    <cloudCooperation>1</cloudCooperation>\n"
           "    <system><summaryPeriod>4</summaryPeriod><timezone>Asia/Tokyo</timezone></system>\n" +
           extra +
           "  </general>\n"
           "  <channelList><channel no=\"1\"><addressList><address no=\"1\"><deviceName>PCS-1</deviceName>"
           "<type>PCS</type></address></addressList></channel></channelList>\n"
           "  <futureSection keep=\"yes\">x</futureSection>\n"
           "</logger>\n";
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty list as a folder without entries.
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Shared ground for the tests here. It owns the temporary root, the scripted identity and the stop
// counter, and everything process-wide that it sets, such as the clock and the hooks, is set again
// for each test.
class SystemSettingXmlManagerTest : public ::testing::Test {
protected:
    // The order matters: the root must exist before the settings folder is created and before the
    // identity is built from it. The zone is set first, so all later steps already run in Tokyo
    // time.
    void SetUp() override {
        zone_.emplace("Asia/Tokyo");
        root_.reset(new TestRoot);
        // The settings folder exists on every installed logger.
        Poco::File(SettingsFolder()).createDirectories();
        identity_.reset(new ScriptedIdentity(*root_));
        identity_->Set(BoardIdentity());
        // The callback counts stop requests instead of ending the process. It captures this
        // fixture, so each test registers hooks of its own that count into its own kills_.
        SystemSettingHooks::Register(std::make_shared<TestSystemSettingHooks>([this] { ++kills_; }));
        // Poco::DateTime is UTC, so this is 07:08:09 UTC and 16:08:09 in Tokyo. A refreshed
        // timestamp attribute therefore reads 20240506070809 in these tests.
        Clock::Set(Poco::DateTime(2024, 5, 6, 7, 8, 9).timestamp());
    }

    // Undoes SetUp in reverse. The identity was built from a reference to the root, so it goes
    // before the root does.
    void TearDown() override {
        Clock::Reset();
        identity_.reset();
        root_.reset();
        zone_.reset();
    }

    static std::string CurrentPath() { return FileUtil::GetSystemSettingXmlPath(); }
    static std::string BackupPath() { return FileUtil::GetSystemSettingBackupXmlPath(); }
    static std::string DefaultPath() { return FileUtil::GetDefaultSystemSettingXmlPath(); }
    static std::string SettingsFolder() { return FileUtil::GetSettingsXmlDirPath(); }

    // Puts content in place as SystemSetting.xml without going through the manager, so even text
    // that is not XML can be written.
    void WriteCurrent(const std::string& content) { root_->WriteFile(CurrentPath(), content); }

    // A death-test child ends with _Exit; it removes its own temporary root first.
    [[noreturn]] void LeaveChild(int code) {
        root_.reset();
        // _Exit runs neither destructors nor TearDown, which is why the root has to be released by
        // hand just above.
        std::_Exit(code);
    }

    // Declared before identity_, so that even without TearDown the members would be destroyed in
    // the right order, the identity first.
    std::unique_ptr<TestRoot> root_;
    // Counts the faults reported in this process. The two death tests read it in a child, where no
    // earlier test has added to it.
    FaultRecorder faults_;
    std::unique_ptr<ScriptedIdentity> identity_;
    // Raised by the registered hook once for each stop request. Table tests set it back to 0 for
    // each row, because it otherwise adds up over the whole test.
    std::atomic<int> kills_{0};

private:
    std::optional<ZoneGuard> zone_;
};

// ---------------------------------------------------------------- load, refresh, save

TEST_F(SystemSettingXmlManagerTest, LoadingWithTheSameIdentityWritesNothing) {
    // The default serial SER-1 and the version attributes equal what the scripted board and
    // packages report, so a refresh finds no difference.
    WriteCurrent(SettingsFile());
    const FileState before = StateOf(CurrentPath());
    ASSERT_TRUE(before.exists);

    // Every test that goes through GetInstance writes its own settings file and loads it first, so
    // its checks do not rest on what an earlier test left in that object.
    SystemSettingXmlManager* manager = SystemSettingXmlManager::GetInstance();
    ASSERT_TRUE(manager->Load());
    // The second load shows that repetition writes nothing either, and it gives the tool counts
    // below something to tell apart.
    ASSERT_TRUE(manager->Load());

    EXPECT_TRUE(StateOf(CurrentPath()) == before);
    EXPECT_FALSE(FileUtil::Exists(BackupPath()));
    EXPECT_EQ(kills_, 0);
    EXPECT_EQ(manager->GetLoggerSerial(), "SER-1");
    EXPECT_EQ(manager->GetLoggerId(), "L1");
    EXPECT_EQ(manager->GetPlantId(), "P1");
    EXPECT_EQ(manager->GetSummaryPeriodMinutes(), 30);
    EXPECT_EQ(manager->GetTimezone(), "Asia/Tokyo");
    ASSERT_TRUE(manager->GetLoggerAttribute());
    // The clock stands at 2024, so a load that had refreshed the attributes would show
    // 20240506070809 here.
    EXPECT_EQ(manager->GetLoggerAttribute()->GetTimestamp(), "20230101000000");
    // The package list was read each time, the board tool run once: a
    // board's serial does not change while the daemon runs.
    std::size_t board_calls = 0;
    std::size_t dpkg_calls = 0;
    for (const auto& call : identity_->Runner().Calls()) {
        // The board tool is matched by the end of its path, so the folder it is called from does
        // not matter; dpkg must be called by its bare name.
        if (!call.argv.empty() && StringUtil::EndsWith(call.argv[0], "substratecode-generator")) ++board_calls;
        if (!call.argv.empty() && call.argv[0] == "dpkg") ++dpkg_calls;
    }
    EXPECT_EQ(board_calls, 1u);
    // A lower bound only: two loads need at least one listing each, but one load may run dpkg more
    // than once.
    EXPECT_GE(dpkg_calls, 2u);
}

TEST_F(SystemSettingXmlManagerTest, ChangedIdentityIsWrittenWithABackupOfTheOldFile) {
    // Only the serial differs from the scripted board. The versions match, so the serial alone has
    // to trigger the write.
    const std::string old_file = SettingsFile("OLD-SERIAL");
    WriteCurrent(old_file);
    LogCapture log;

    SystemSettingXmlManager* manager = SystemSettingXmlManager::GetInstance();
    ASSERT_TRUE(manager->Load());

    // The backup must equal the old text byte for byte, so it is a copy of the file and not a new
    // rendering of the parsed tree.
    EXPECT_EQ(root_->ReadFile(BackupPath()), old_file);
    auto saved = XmlNode::ParseFile(CurrentPath());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetAttribute("serial"), "SER-1");
    // The stamp is the fixed clock in UTC. In the fixture's Tokyo zone it would have read
    // 20240506160809.
    EXPECT_EQ(saved->GetAttribute("timestamp"), "20240506070809");
    // These three attributes did not change, so they must pass through the refresh and the save as
    // they were.
    EXPECT_EQ(saved->GetAttribute("appversion"), "1.2.0,1.1.0");
    EXPECT_EQ(saved->GetAttribute("loggerId"), "L1");
    EXPECT_EQ(saved->GetAttribute("planeName"), "Plant");
    // Sections without a model object are written back too.
    ASSERT_TRUE(saved->Find("futureSection"));
    EXPECT_EQ(saved->Find("futureSection")->GetAttribute("keep"), "yes");
    EXPECT_EQ(manager->GetLoggerSerial(), "SER-1");
    EXPECT_EQ(manager->GetLoggerAttribute()->GetTimestamp(), "20240506070809");
    EXPECT_EQ(kills_, 0);
    EXPECT_EQ(log.Count("I", kTag, "Ud SystemSetting.xml Att."), 1u);

    // The safe writes leave no temporary file behind.
    for (const std::string& name : ListFolder(SettingsFolder())) {
        // The check looks for .tmp anywhere in the name, so it also catches names with something
        // after that suffix.
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }

    // From now on the identity matches: nothing more is written.
    const FileState after_first = StateOf(CurrentPath());
    // The backup is watched too: a second save would replace the OLD-SERIAL copy with the file
    // just written, and the previous settings would be lost.
    const FileState backup_after_first = StateOf(BackupPath());
    ASSERT_TRUE(manager->Load());
    EXPECT_TRUE(StateOf(CurrentPath()) == after_first);
    EXPECT_TRUE(StateOf(BackupPath()) == backup_after_first);
}

TEST_F(SystemSettingXmlManagerTest, FailedLookupsDuringLoadKeepTheAttributesAndWriteNothing) {
    // KEEP-ME differs from the board's SER-1, so the value survives only if the failed lookup is
    // ignored. With the default serial a wrong refresh could go unnoticed.
    WriteCurrent(SettingsFile("KEEP-ME"));
    const FileState before = StateOf(CurrentPath());
    Identity failing = BoardIdentity();
    failing.board_tool_fails = true;
    failing.package_listing_fails = true;
    identity_->Set(failing);

    SystemSettingXmlManager* manager = SystemSettingXmlManager::GetInstance();
    // A failed lookup does not fail the load: the file is readable, so its own attributes are used
    // as they stand.
    ASSERT_TRUE(manager->Load());
    EXPECT_TRUE(StateOf(CurrentPath()) == before);
    EXPECT_FALSE(FileUtil::Exists(BackupPath()));
    EXPECT_EQ(manager->GetLoggerSerial(), "KEEP-ME");
    EXPECT_EQ(manager->GetLoggerAttribute()->GetAppversion(), "1.2.0,1.1.0");
}

TEST_F(SystemSettingXmlManagerTest, RefreshLoggerAttributesRules) {
    // One start of the logger: what the tools report, whether the refresh is forced, and what the
    // attributes must be afterwards. The field changed is both the expected return value and the
    // switch for the expected timestamp.
    struct Row {
        const char* name;
        Identity identity;
        bool force;
        bool changed;
        std::string serial;
        std::string appversion;
        std::string version;
    };
    // Copies the matching identity and applies one change to the copy, so each row differs from
    // the baseline only in what its lambda sets.
    const auto with = [](auto change) {
        Identity identity = BoardIdentity();
        change(identity);
        return identity;
    };
    // The appversion attribute is the logger version, then the communication version; the version
    // attribute is the RS-485 library, then the contact-input library. A part that is not
    // installed is left out together with its comma, so 3.0,2.0 without the contact-input library
    // becomes 3.0. An empty serial counts as a failed lookup and keeps the old one.
    const std::vector<Row> rows = {
        {"same identity", BoardIdentity(), false, false, "SER-1", "1.2.0,1.1.0", "3.0,2.0"},
        {"same identity, forced", BoardIdentity(), true, true, "SER-1", "1.2.0,1.1.0", "3.0,2.0"},
        {"new serial", with([](Identity& i) { i.serial = "SER-2"; }), false, true, "SER-2", "1.2.0,1.1.0",
         "3.0,2.0"},
        {"board tool not started", with([](Identity& i) { i.board_tool_fails = true; }), false, false, "SER-1",
         "1.2.0,1.1.0", "3.0,2.0"},
        {"board tool prints nothing", with([](Identity& i) { i.serial = ""; }), false, false, "SER-1",
         "1.2.0,1.1.0", "3.0,2.0"},
        {"package listing fails", with([](Identity& i) {
             // With a failing listing the 9.9 must not get through: the expected appversion stays
             // 1.2.0,1.1.0 and the refresh reports no change.
             i.package_listing_fails = true;
             i.logger_version = "9.9";
         }),
         false, false, "SER-1", "1.2.0,1.1.0", "3.0,2.0"},
        {"only the communication package", with([](Identity& i) { i.logger_version = ""; }), false, true, "SER-1",
         "1.1.0", "3.0,2.0"},
        {"only the logger package", with([](Identity& i) { i.communication_version = ""; }), false, true, "SER-1",
         "1.2.0", "3.0,2.0"},
        {"neither package", with([](Identity& i) {
             // A listing that works but holds neither package is an answer, not a failure. The
             // attribute becomes empty and counts as changed, while a failed listing keeps the old
             // value.
             i.logger_version = "";
             i.communication_version = "";
         }),
         false, true, "SER-1", "", "3.0,2.0"},
        {"only the RS-485 library", with([](Identity& i) { i.contact_input_version = ""; }), false, true, "SER-1",
         "1.2.0,1.1.0", "3.0"},
        {"only the contact-input library", with([](Identity& i) { i.rs485_version = ""; }), false, true, "SER-1",
         "1.2.0,1.1.0", "2.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        identity_->Set(row.identity);
        // Each row is a start of its own, with a board tool of its own.
        DeviceUtility::ForgetBoardSerialForTest();
        // Each row starts from a new tree with the same attributes, since the refresh changes the
        // tree in place and one row would otherwise feed the next.
        auto tree = Tree(R"(<logger timestamp="20230101000000" serial="SER-1" version="3.0,2.0"
                                    appversion="1.2.0,1.1.0" loggerId="L1"/>)");
        EXPECT_EQ(SystemSettingXmlManager::RefreshLoggerAttributes(tree.get(), row.force), row.changed);
        EXPECT_EQ(tree->GetAttribute("serial"), row.serial);
        EXPECT_EQ(tree->GetAttribute("appversion"), row.appversion);
        EXPECT_EQ(tree->GetAttribute("version"), row.version);
        // The timestamp moves exactly when the refresh reports a change, and the forced row shows
        // that it moves even if all other attributes stay equal.
        EXPECT_EQ(tree->GetAttribute("timestamp"), row.changed ? "20240506070809" : "20230101000000");
        EXPECT_EQ(tree->GetAttribute("loggerId"), "L1");
    }
    // Force does not help without a tree: there is nothing to stamp, so the answer is false.
    EXPECT_FALSE(SystemSettingXmlManager::RefreshLoggerAttributes(nullptr, true));
}

TEST_F(SystemSettingXmlManagerTest, SaveWithoutAPreviousFileMakesNoBackupAndReportsNothing) {
    // A fresh process, so that the once-per-run report state is clean.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program again for the child, so SetUp runs there too
    // and the child works on a root of its own. The parent sees only the exit code, so each check
    // leaves with a different one, 2 to 7, and 0 means that all of them held.
    EXPECT_EXIT(
        {
            const std::size_t reports_before = faults_.ReportedCount();
            SystemSettingXmlManager temporary;
            if (!temporary.LoadFromXmlNode(Tree(SettingsFile()))) LeaveChild(2);
            if (!temporary.Save()) LeaveChild(3);
            if (!FileUtil::Exists(CurrentPath())) LeaveChild(4);
            if (FileUtil::Exists(BackupPath())) LeaveChild(5);
            if (reports_before != 0) LeaveChild(6);
            if (faults_.ReportedCount() != 0) LeaveChild(7);
            LeaveChild(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SystemSettingXmlManagerTest, SaveOverAnExistingFileBacksItUpFirst) {
    // The previous content is a minimal file with another serial, so the backup and the newly
    // saved file cannot be mistaken for each other.
    WriteCurrent("<logger serial=\"previous\"/>\n");
    SystemSettingXmlManager temporary;
    // Loading from a tree does not read or write the settings file, so the previous content is
    // still in place when Save runs.
    ASSERT_TRUE(temporary.LoadFromXmlNode(Tree(SettingsFile())));
    ASSERT_TRUE(temporary.Save());
    EXPECT_EQ(root_->ReadFile(BackupPath()), "<logger serial=\"previous\"/>\n");
    auto saved = XmlNode::ParseFile(CurrentPath());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetAttribute("serial"), "SER-1");
    // Saving does not refresh the attributes.
    EXPECT_EQ(saved->GetAttribute("timestamp"), "20230101000000");
}

TEST_F(SystemSettingXmlManagerTest, SaveOnANewInstanceReturnsFalseAndTouchesNothing) {
    // The content is not even XML. Save must give up because the instance has no model, before it
    // looks at the file or makes a backup.
    WriteCurrent("untouched");
    const FileState before = StateOf(CurrentPath());
    SystemSettingXmlManager fresh;
    EXPECT_FALSE(fresh.Save());
    EXPECT_TRUE(StateOf(CurrentPath()) == before);
    EXPECT_FALSE(FileUtil::Exists(BackupPath()));
}

TEST_F(SystemSettingXmlManagerTest, RestoreBackupPutsThePreviousVersionBack) {
    SystemSettingXmlManager manager;
    // Without a backup the call reports failure and must not leave an empty or partial settings
    // file behind.
    EXPECT_FALSE(manager.RestoreBackup());
    EXPECT_FALSE(FileUtil::Exists(CurrentPath()));

    root_->WriteFile(BackupPath(), "<logger serial=\"backup\"/>\n");
    WriteCurrent("<logger serial=\"current\"/>\n");
    ASSERT_TRUE(manager.RestoreBackup());
    EXPECT_EQ(root_->ReadFile(CurrentPath()), "<logger serial=\"backup\"/>\n");
    // The backup is copied, not moved, so it is still there for a further restore.
    EXPECT_EQ(root_->ReadFile(BackupPath()), "<logger serial=\"backup\"/>\n");
}

// ---------------------------------------------------------------- unreadable files

TEST_F(SystemSettingXmlManagerTest, UnreadableSystemSettingStopsTheDaemonAndKeepsTheModel) {
    // The message is the start of the expected log text. Most rows stop at the opening bracket,
    // because the detail after it comes from the parser and is not fixed here.
    struct Row {
        const char* name;
        bool write;
        std::string content;
        std::string message;
    };
    // Missing, malformed and empty files share one message, while a file that parses but has
    // another root gets its own. The last file exceeds kMaxFileSize by 24 characters, 12 of markup
    // on each side of the filler, and would be well-formed apart from its size.
    const std::vector<Row> rows = {
        {"missing", false, "", "SystemSettingXml Load err(Load from file) ["},
        {"malformed", true, "<logger><general></logger>", "SystemSettingXml Load err(Load from file) ["},
        {"empty", true, "", "SystemSettingXml Load err(Load from file) ["},
        {"another root", true, "<plant/>", "SystemSettingXml Load err(logger tag not found.) "},
        // Refused from its size alone, before any parse.
        {"too large", true, "<logger><!--" + std::string(XmlNode::kMaxFileSize, 'x') + "--></logger>",
         "SystemSettingXml Load err(Load from file) [Bad data format: file too large"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::unlink(CurrentPath().c_str());
        if (row.write) WriteCurrent(row.content);
        kills_ = 0;
        SystemSettingXmlManager manager;
        // Gives the manager a model with a serial that none of the files contain, so a model that
        // was cleared or partly replaced would be noticed below.
        ASSERT_TRUE(manager.LoadFromXmlNode(Tree(SettingsFile("BEFORE"))));
        LogCapture log;
        EXPECT_FALSE(manager.Load());
        // Each unreadable file asks for exactly one stop, including the one with the wrong root.
        EXPECT_EQ(kills_, 1);
        // The previous model stays until the daemon ends.
        EXPECT_EQ(manager.GetLoggerSerial(), "BEFORE");
        const auto& lines = log.Lines();
        std::size_t found = 0;
        for (const auto& line : lines) {
            // The text is searched within the line, since a captured line may hold more before and
            // after it.
            if (line.find("[E] " + kTag + " " + row.message) != std::string::npos) ++found;
        }
        EXPECT_EQ(found, 1u);
    }
}

TEST_F(SystemSettingXmlManagerTest, LoadingATreeFromAFile) {
    // Covers the two loaders that only hand back a tree. An unreadable current file asks the
    // daemon to stop, an unreadable default file does not. A current file with another root gives
    // no tree and no stop, unlike Load, which asks for a stop in that case.
    struct Row {
        const char* name;
        bool current;  // SystemSetting.xml, otherwise DefaultSystemSetting.xml
        bool write;
        std::string content;
        bool tree;
        int kills;
    };
    const std::vector<Row> rows = {
        {"current, good", true, true, SettingsFile(), true, 0},
        {"current, malformed", true, true, "<logger>", false, 1},
        {"current, missing", true, false, "", false, 1},
        {"current, another root", true, true, "<plant/>", false, 0},
        {"default, good", false, true, SettingsFile("DEFAULT"), true, 0},
        {"default, malformed", false, true, "<logger>", false, 0},
        {"default, missing", false, false, "", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.current ? CurrentPath() : DefaultPath();
        ::unlink(path.c_str());
        if (row.write) root_->WriteFile(path, row.content);
        kills_ = 0;
        // A new manager for each row has no model, so any tree found in it later would have been
        // put there by the loader.
        SystemSettingXmlManager manager;
        LogCapture log;
        std::unique_ptr<XmlNode> tree =
            row.current ? manager.LoadCurrentSystemSettingXmlNode() : manager.LoadDefaultSystemSettingXmlNode();
        ASSERT_EQ(static_cast<bool>(tree), row.tree);
        if (tree) {
            EXPECT_EQ(tree->name_, "logger");
        }
        EXPECT_EQ(kills_, row.kills);
        // The model is never touched.
        EXPECT_FALSE(manager.GetTree());
        // A failure line is expected when the file is missing, or when it was written and could
        // not be parsed. For "<logger>" there is no tree and the content is not "<plant/>", so one
        // line is expected; for "<plant/>" the parse succeeds and none is.
        const bool failure = row.write ? !row.tree && row.content != "<plant/>" : true;
        EXPECT_EQ(log.CountContaining("[E] " + kTag + " LoadSystemSettingXmlNode fail. ["), failure ? 1u : 0u);
    }
}

TEST_F(SystemSettingXmlManagerTest, UnreadableDefaultSettingsAreReportedWithoutStopping) {
    // The report is made once per run, so the count of 1 can only be relied on in a new process
    // where no other test has used it up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Code 2 means that a tree came back, 3 that a stop was requested, and 4 that the number of
    // reports was not exactly one.
    EXPECT_EXIT(
        {
            root_->WriteFile(DefaultPath(), "not xml");
            SystemSettingXmlManager manager;
            if (manager.LoadDefaultSystemSettingXmlNode()) LeaveChild(2);
            if (kills_ != 0) LeaveChild(3);
            if (faults_.ReportedCount() != 1) LeaveChild(4);
            LeaveChild(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- model questions

TEST_F(SystemSettingXmlManagerTest, SummaryPeriod) {
    // The code and the minutes are checked apart because they fall back separately.
    struct Row {
        const char* general;
        std::int32_t code;
        std::int32_t minutes;
    };
    // Codes 1 to 5 map to 1, 5, 10, 30 and 60 minutes. Zero, negative, non-numeric and absent
    // values are replaced by code 2. The value 9 is kept as the code, but it has no entry in the
    // mapping, so its minutes fall back to 5.
    const Row rows[] = {
        {"<general><system><summaryPeriod>1</summaryPeriod></system></general>", 1, 1},
        {"<general><system><summaryPeriod>2</summaryPeriod></system></general>", 2, 5},
        {"<general><system><summaryPeriod>3</summaryPeriod></system></general>", 3, 10},
        {"<general><system><summaryPeriod>4</summaryPeriod></system></general>", 4, 30},
        {"<general><system><summaryPeriod>5</summaryPeriod></system></general>", 5, 60},
        {"<general><system><summaryPeriod>0</summaryPeriod></system></general>", 2, 5},
        {"<general><system><summaryPeriod>-1</summaryPeriod></system></general>", 2, 5},
        {"<general><system><summaryPeriod>9</summaryPeriod></system></general>", 9, 5},
        {"<general><system><summaryPeriod>abc</summaryPeriod></system></general>", 2, 5},
        {"<general><system/></general>", 2, 5},
        {"<general/>", 2, 5},
        {"", 2, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.general);
        SystemSettingXmlManager manager;
        ASSERT_TRUE(manager.LoadFromXmlNode(Tree(std::string("<logger>") + row.general + "</logger>")));
        EXPECT_EQ(manager.GetSummaryPeriod(), row.code);
        EXPECT_EQ(manager.GetSummaryPeriodMinutes(), row.minutes);
    }
    // A manager that has loaded nothing answers like one whose file lacks the element, so callers
    // need no check of their own.
    SystemSettingXmlManager empty;
    EXPECT_EQ(empty.GetSummaryPeriod(), 2);
    EXPECT_EQ(empty.GetSummaryPeriodMinutes(), 5);
}

// The state names the first thing still to be done: 1 without a usable address, 2 when cloud
// cooperation is off or has no server address, 3 when the logger or plant id is absent, 4 when all
// is there.
TEST_F(SystemSettingXmlManagerTest, CompletionStateAndCloudQuestions) {
    const std::string ids = R"(loggerId="L1" plantId="P1")";
    const std::string cloud = "<general><cloudCooperation>1</cloudCooperation><serverUrl>http://127.0.0.1/x</serverUrl>"
                              "</general>";
    // The address number matters: an address with no="0", as in one row below, does not count as
    // configured and leaves the state at 1.
    const std::string addresses =
        R"(<channelList><channel no="1"><addressList><address no="1"/></addressList></channel></channelList>)";
    struct Row {
        const char* name;
        std::string xml;
        int state;
        bool connection;
        bool registration;
    };
    // A cloud connection needs cooperation, a server address and both ids, but no channels, which
    // is why the second and third rows have state 1 and still a connection. Registration is needed
    // in exactly the rows with state 3.
    const std::vector<Row> rows = {
        {"empty", "<logger/>", 1, false, false},
        {"no channel list", "<logger " + ids + ">" + cloud + "</logger>", 1, true, false},
        {"channels without addresses",
         "<logger " + ids + ">" + cloud +
             R"(<channelList><channel no="1"><addressList><address no="0"/></addressList></channel></channelList>)"
             "</logger>",
         1, true, false},
        {"no general", "<logger " + ids + ">" + addresses + "</logger>", 2, false, false},
        {"cooperation off",
         "<logger " + ids + "><general><cloudCooperation>0</cloudCooperation><serverUrl>u</serverUrl></general>" +
             addresses + "</logger>",
         2, false, false},
        {"no server address",
         "<logger " + ids + "><general><cloudCooperation>1</cloudCooperation></general>" + addresses + "</logger>", 2,
         false, false},
        {"no logger id", R"(<logger plantId="P1">)" + cloud + addresses + "</logger>", 3, false, true},
        {"no plant id", R"(<logger loggerId="L1">)" + cloud + addresses + "</logger>", 3, false, true},
        {"no logger attributes at all", "<plant>" + cloud + addresses + "</plant>", 3, false, true},
        {"complete", "<logger " + ids + ">" + cloud + addresses + "</logger>", 4, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SystemSettingXmlManager manager;
        // LoadFromXmlNode takes a tree with any root name, here also "plant", while Load refuses a
        // file with such a root. The row with "plant" simply has no ids.
        ASSERT_TRUE(manager.LoadFromXmlNode(Tree(row.xml)));
        EXPECT_EQ(manager.GetSettingCompletionState(), row.state);
        EXPECT_EQ(manager.IsCloudConnectionState(), row.connection);
        EXPECT_EQ(manager.IsCloudRegistrationNeeded(), row.registration);
    }
    // Without a model the answers are those of an empty logger element.
    SystemSettingXmlManager empty;
    EXPECT_EQ(empty.GetSettingCompletionState(), 1);
    EXPECT_FALSE(empty.IsCloudConnectionState());
    EXPECT_FALSE(empty.IsCloudRegistrationNeeded());
}

TEST_F(SystemSettingXmlManagerTest, DeviceInfoByKey) {
    SystemSettingXmlManager manager;
    // Channel 2 appears twice, and address 3 occurs in both of its entries, to fix which one a
    // lookup returns. Channel 0 is there to catch keys whose channel part is not a number.
    ASSERT_TRUE(manager.LoadFromXmlNode(Tree(R"(<logger><channelList>
        <channel no="2"><addressList>
          <address no="3"><deviceName>PCS-A</deviceName><type>PCS</type></address>
          <address no="1"><deviceName>MET-A</deviceName><type>ElectricityMeter</type></address>
        </addressList></channel>
        <channel no="0"><addressList><address no="3"><deviceName>Zero</deviceName><type>PCS</type></address>
        </addressList></channel>
        <channel no="2"><addressList>
          <address no="5"><deviceName>Late</deviceName><type>PCS</type></address>
          <address no="3"><deviceName>Shadow</deviceName><type>PCS</type></address>
        </addressList></channel>
        <channel no="12"><addressList><address no="31"><deviceName>Edge</deviceName><type>Sensor</type></address>
        </addressList></channel>
      </channelList></logger>)")));

    struct Row {
        std::string key;
        bool found;
        std::string name;
        std::int32_t channel;
        std::int32_t address;
        std::string type;
    };
    // The first two characters are the channel and the next two the address, both decimal, and
    // anything after them is ignored. So 1231 is channel 12, address 31. For 0203 the first match,
    // PCS-A, wins over Shadow. Keys too short to hold both parts find nothing, nor do unknown
    // addresses (0207) or channels (0303).
    const std::vector<Row> rows = {
        {"0203", true, "PCS-A", 2, 3, "PCS"},
        {"0201", true, "MET-A", 2, 1, "ElectricityMeter"},
        // "0x" reads as 0: channel 0, address 3.
        {"0x03", true, "Zero", 0, 3, "PCS"},
        {"ab03", true, "Zero", 0, 3, "PCS"},
        // A channel number may come twice; the later channel holds address 5.
        {"0205", true, "Late", 2, 5, "PCS"},
        {"1231", true, "Edge", 12, 31, "Sensor"},
        {"0203junk", true, "PCS-A", 2, 3, "PCS"},
        {"2", false, "", 0, 0, ""},
        {"", false, "", 0, 0, ""},
        {"02", false, "", 0, 0, ""},
        {"0207", false, "", 0, 0, ""},
        {"0303", false, "", 0, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("key " + row.key);
        const std::shared_ptr<XmlDeviceInfo> info = manager.GetXmlDeviceInfoByKey(row.key);
        ASSERT_EQ(static_cast<bool>(info), row.found);
        // Rows that expect no device end here, so their name, channel, address and type are
        // placeholders that are never compared.
        if (!info) continue;
        EXPECT_EQ(info->GetDeviceName(), row.name);
        EXPECT_EQ(info->GetChannelNo(), row.channel);
        EXPECT_EQ(info->GetAddressNo(), row.address);
        EXPECT_EQ(info->GetDeviceType(), row.type);
        EXPECT_EQ(info->GetState(), 0);
    }

    // Each query builds its own object.
    auto first = manager.GetXmlDeviceInfo(2, 3);
    auto second = manager.GetXmlDeviceInfo(2, 3);
    ASSERT_TRUE(first && second);
    // Changing the state of one object must not show in the other, so a caller may alter its
    // result without touching the model.
    first->SetState(7);
    EXPECT_EQ(second->GetState(), 0);

    SystemSettingXmlManager::DeviceInfoList list;
    // The list is filled beforehand to show that the call appends and does not clear it.
    list.push_back(std::make_shared<XmlDeviceInfo>("kept", 9, 9, "x"));
    manager.GetXmlDeviceInfoList(list);
    std::vector<std::string> names;
    for (const auto& info : list) names.push_back(info->GetDeviceName());
    // The order is that of the document, not of channel or address numbers. Shadow is listed too,
    // although a lookup for channel 2 and address 3 stops at PCS-A.
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "PCS-A", "MET-A", "Zero", "Late", "Shadow", "Edge"}));

    SystemSettingXmlManager without_channels;
    ASSERT_TRUE(without_channels.LoadFromXmlNode(Tree("<logger><general/></logger>")));
    EXPECT_FALSE(without_channels.GetXmlDeviceInfo(2, 3));
    EXPECT_FALSE(without_channels.GetXmlDeviceInfoByKey("0203"));
    SystemSettingXmlManager::DeviceInfoList untouched;
    // With no channel list in the settings the call adds nothing, and the caller's list stays as
    // it was.
    without_channels.GetXmlDeviceInfoList(untouched);
    EXPECT_TRUE(untouched.empty());
}

TEST_F(SystemSettingXmlManagerTest, LineParametersByKey) {
    SystemSettingXmlManager manager;
    EXPECT_FALSE(manager.GetXmlDataDeviceInfo("0105"));
    // Line parameters come from deviceList, not from channelList, which this tree does not even
    // have. The same kind of key is used, but 01 is matched against rs485Interface and 05 against
    // communicationAddress.
    ASSERT_TRUE(manager.LoadFromXmlNode(Tree(R"(<logger><deviceList><pcsList><pcs pcsName="P"><pcsGeneral>
        <rs485Interface>1</rs485Interface><communicationAddress>5</communicationAddress><timeout>1500</timeout>
        <delimiterType>1</delimiterType><delimiterBytes>2</delimiterBytes>
      </pcsGeneral></pcs></pcsList></deviceList></logger>)")));
    const auto info = manager.GetXmlDataDeviceInfo("0105");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetTimeout(), 1500);
    EXPECT_EQ(info->GetDelimiterType(), 1);
    EXPECT_EQ(info->GetDelimiterBytes(), 2);
    // Interface 1 exists but address 6 does not, so both parts of the key must match.
    EXPECT_FALSE(manager.GetXmlDataDeviceInfo("0106"));
}

TEST_F(SystemSettingXmlManagerTest, GeneralValueGetters) {
    // Getters for text values answer with an empty string when there is no model, so callers
    // cannot tell an absent model from an absent value.
    SystemSettingXmlManager empty;
    EXPECT_EQ(empty.GetTimezone(), "");
    EXPECT_EQ(empty.GetOutputControlPlantId(), "");
    EXPECT_EQ(empty.GetOutputControlStandAlone(), "");
    EXPECT_EQ(empty.GetElectricitySalesType(), "");
    EXPECT_EQ(empty.GetLoggerSerial(), "");
    EXPECT_EQ(empty.GetLoggerId(), "");

    SystemSettingXmlManager manager;
    ASSERT_TRUE(manager.LoadFromXmlNode(Tree(R"(<logger><general>
        <loggerIp>10.0.0.2</loggerIp><outputControlPlantId>OC-1</outputControlPlantId>
        <facilityCertifiedCapacity>49.5</facilityCertifiedCapacity>
        <outputControlStandAlone>1</outputControlStandAlone><electricitySalesType>0</electricitySalesType>
      </general></logger>)")));
    EXPECT_EQ(manager.GetLoggerIp(), "10.0.0.2");
    EXPECT_EQ(manager.GetOutputControlPlantId(), "OC-1");
    // The capacity stays text, exactly as in the file, and is not turned into a number here.
    EXPECT_EQ(manager.GetFacilityCertifiedCapacity(), "49.5");
    EXPECT_EQ(manager.GetOutputControlStandAlone(), "1");
    EXPECT_EQ(manager.GetElectricitySalesType(), "0");
    // This time general exists and only the timezone is absent, which gives the same empty answer
    // as no model at all.
    EXPECT_EQ(manager.GetTimezone(), "");
}

TEST_F(SystemSettingXmlManagerTest, EachLoadReplacesTheWholeModel) {
    SystemSettingXmlManager manager;
    EXPECT_FALSE(manager.LoadFromXmlNode(nullptr));
    // The first model has a contact list and an alert section that the second one lacks, so
    // leftovers of the first can be recognised later.
    ASSERT_TRUE(manager.LoadFromXmlNode(Tree(R"(<logger serial="A"><general><loggerIp>first</loggerIp></general>
        <contactList><inputContact no="1"/></contactList><alert/></logger>)")));
    ASSERT_TRUE(manager.GetContactList());
    ASSERT_TRUE(manager.GetAlert());
    // Holds a reference to the general part across the coming loads. A load must therefore build
    // new parts and not overwrite the old ones in place.
    const std::shared_ptr<const XmlDataGeneral> held = manager.GetGeneral();

    // An empty tree changes nothing.
    EXPECT_FALSE(manager.LoadFromXmlNode(nullptr));
    // The contact list stands for the whole first model here: a refused load must not have cleared
    // it.
    EXPECT_TRUE(manager.GetContactList());

    ASSERT_TRUE(manager.LoadFromXmlNode(Tree(R"(<logger serial="B"><general><loggerIp>second</loggerIp></general>
        </logger>)")));
    // Sections absent from the new tree must disappear. If they were kept, the model would mix
    // settings of two files.
    EXPECT_FALSE(manager.GetContactList());
    EXPECT_FALSE(manager.GetAlert());
    EXPECT_FALSE(manager.GetDeviceList());
    EXPECT_EQ(manager.GetLoggerSerial(), "B");
    EXPECT_EQ(manager.GetLoggerIp(), "second");
    // A part a reader still holds stays valid.
    EXPECT_EQ(held->GetLoggerIp(), "first");

    // Clear drops the tree as well as the parts built from it, so the manager is back to the state
    // of a new one.
    manager.Clear();
    EXPECT_FALSE(manager.GetTree());
    EXPECT_FALSE(manager.GetGeneral());
    EXPECT_FALSE(manager.GetLoggerAttribute());
}

TEST_F(SystemSettingXmlManagerTest, RepeatedGeneralTheLaterOneIsTheModelAndBothAreSaved) {
    SystemSettingXmlManager manager;
    ASSERT_TRUE(manager.LoadFromXmlNode(Tree(R"(<logger>
        <general><loggerIp>first</loggerIp></general>
        <general><loggerIp>second</loggerIp></general></logger>)")));
    // When general is repeated, a later element replaces the model part of an earlier one, so the
    // getters answer from the last.
    EXPECT_EQ(manager.GetLoggerIp(), "second");
    ASSERT_TRUE(manager.Save());
    auto saved = XmlNode::ParseFile(CurrentPath());
    ASSERT_TRUE(saved);
    std::vector<std::string> ips;
    for (const auto& child : *saved->children_) {
        if (child->name_ == "general") ips.push_back(child->GetChildValue("loggerIp"));
    }
    // Saving keeps both elements in document order, although the model answers from only one.
    // Loading the saved file would thus give the same model again.
    EXPECT_EQ(ips, (std::vector<std::string>{"first", "second"}));
}

TEST_F(SystemSettingXmlManagerTest, LoadUpdatesTheValidTimeWindows) {
    // 2024-05-06 16:08 in Tokyo: May.
    WriteCurrent(SettingsFile("SER-1",
                              "<errorValidTime><validTime month=\"5\"><startTime>8</startTime><endTime>17</endTime>"
                              "</validTime></errorValidTime>\n"));
    // Load itself hands the windows to VaildTimeManager; no separate call is made before the
    // questions below.
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    // The window is 8 to 17 in local time, so the hours are chosen to tell the zones apart. 01:00
    // UTC is inside only as 10:00 in Tokyo, and 10:00 UTC is outside only as 19:00. Without the
    // conversion both answers would be reversed.
    Poco::DateTime utc_morning(2024, 5, 6, 1, 0);    // 10:00 in Tokyo
    Poco::DateTime utc_evening(2024, 5, 6, 10, 0);   // 19:00 in Tokyo
    EXPECT_TRUE(VaildTimeManager::GetInstance()->IsErrorValidTime(TimeStamp(utc_morning.timestamp())));
    EXPECT_FALSE(VaildTimeManager::GetInstance()->IsErrorValidTime(TimeStamp(utc_evening.timestamp())));
}

TEST_F(SystemSettingXmlManagerTest, ReadersSeeWholeModelsWhileLoadsReplaceThem) {
    SystemSettingXmlManager manager;
    // Loaded before the reader starts, so the reader never has a reason to find an empty model.
    ASSERT_TRUE(manager.LoadFromXmlNode(Tree(SettingsFile("S0"))));
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    // The attribute and the general part are fetched by separate calls and may come from two
    // different loads. The checks therefore use only what is equal in all the models and leave the
    // serial out.
    std::thread reader([&] {
        while (!stop) {
            const auto attribute = manager.GetLoggerAttribute();
            const auto general = manager.GetGeneral();
            if (!attribute || !general || general->GetServerUrl().empty()) ++inconsistent;
            // Code 4 gives 30 minutes in each model loaded here. A reader that caught a model
            // without its general part would get the default of 5.
            if (manager.GetSummaryPeriodMinutes() != 30) ++inconsistent;
            if (manager.GetXmlDeviceInfo(1, 1) == nullptr) ++inconsistent;
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Only the serial changes from one load to the next, S0 to S199, so each load replaces the
        // model without changing what the reader expects.
        ASSERT_TRUE(manager.LoadFromXmlNode(Tree(SettingsFile("S" + std::to_string(i)))));
    }
    // The reader loops until this is set, so it has to come before join. The result is read only
    // after join, when the thread can no longer add to it.
    stop = true;
    reader.join();
    EXPECT_EQ(inconsistent, 0);
}

}  // namespace
}  // namespace orvf
