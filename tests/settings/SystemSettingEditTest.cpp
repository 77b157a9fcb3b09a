/*
 * Runs edits of the plant settings through the real settings manager and the daemon's own hooks,
 * with a local test cloud, a scripted board identity and a settable clock around them. A test
 * builds a plant file from the sample, loads it with Install(), makes an edit and compares the
 * file, its backup, the tree in memory and the requests the cloud stored. Install() records the
 * state of file and backup, against which refused or failed edits are measured. Log lines are
 * counted at the end of a test, because reading the log closes it. A second fixture builds on the
 * first for ECHONET Lite registration.
 */
#include "settings/SystemSettingXmlManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Poco/DateTime.h>
#include <Poco/File.h>

#include "core/DaemonSystemSettingHooks.h"
#include "core/LoggerManager.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LogLevels.h"
#include "foundation/OutputScheduleLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/PlantSettingsTestSupport.h"
#include "settings/SystemSettingHooks.h"
#include "settings/XmlDataGeneral.h"
#include "support/TestCloudServer.h"
#include "upload/ServerSendManager.h"

namespace orvf {
namespace {

using plant_test::CountContaining;
using plant_test::CountLines;
using plant_test::BoardIdentity;
using plant_test::FileState;
using plant_test::Identity;
using plant_test::LogCapture;
using plant_test::ScriptedIdentity;
using plant_test::StateOf;

// LogCount() puts this between the level letter and the message, so a line counts only when the
// message follows the tag directly.
const std::string kTag = "SystemSettingXmlMgr";

// On a miss the ASSERT leaves this helper only, not its caller: the test is marked as failed but
// goes on with the text unchanged.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::string::size_type at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The text of the first element of that name, whatever the sample holds.
void ReplaceValue(std::string& text, const std::string& name, const std::string& value) {
    // Only an opening tag without attributes matches. The value is put in as it stands, without
    // XML escaping, so a caller can also use it to pass markup or must escape the text itself.
    const std::string open = "<" + name + ">";
    const std::string::size_type at = text.find(open);
    ASSERT_NE(at, std::string::npos) << open;
    const std::string::size_type end = text.find("</" + name + ">", at);
    ASSERT_NE(end, std::string::npos) << name;
    text.replace(at + open.size(), end - at - open.size(), value);
}

// The value of the first attribute of that name.
void ReplaceAttribute(std::string& text, const std::string& name, const std::string& value) {
    // The leading blank makes the name match as a whole; without it, a longer attribute name
    // ending in the same letters would be taken if it came first.
    const std::string open = " " + name + "=\"";
    const std::string::size_type at = text.find(open);
    ASSERT_NE(at, std::string::npos) << open;
    const std::string::size_type end = text.find('"', at + open.size());
    ASSERT_NE(end, std::string::npos) << name;
    // With loggerId, the opening part is 11 characters long. Found at 10 with the closing quote at
    // 23, the value starts at 21 and 23 - 10 - 11 = 2 characters are replaced.
    text.replace(at + open.size(), end - at - open.size(), value);
}

// The defaults describe a plant that is registered and works with the cloud, the state in which
// edits are uploaded. A test switches off one condition to keep an edit local. The server address
// has no default; the fixture's Options() fills it in.
struct PlantOptions {
    std::string server_url;
    bool cooperation = true;
    // When false, the loggerId and plantId attributes are emptied, which keeps edits from being
    // uploaded even with cooperation left on.
    bool registered = true;
    // Text put into general, after pvStartupDate.
    std::string general_extra;
    // Text put at the end of deviceList.
    std::string device_list_extra;
    // When false, the plant has no channel 4 at all, since the sample's own is removed in either
    // case.
    bool echonet_channel = true;
    // Replaces the sample's whole element, so an empty string here removes it from the file.
    std::string use_mqtt_element = "<useMqtt>0</useMqtt>";
};

// The sample plant, pointed at the test cloud, with an ECHONET Lite channel.
std::string PlantFile(const PlantOptions& options) {
    std::string text = StringUtil::ReadFile(std::string(ORVF_SOURCE_DIR) + "/samples/SystemSetting.xml");
    EXPECT_FALSE(text.empty());
    ReplaceValue(text, "serverUrl", options.server_url);
    ReplaceValue(text, "cloudCooperation", options.cooperation ? "1" : "0");
    ReplaceAttribute(text, "loggerId", options.registered ? "L-7" : "");
    ReplaceAttribute(text, "plantId", options.registered ? "P-9" : "");
    // These replacements work on the sample's literal text. If the sample changes the value, the
    // date or the indentation they look for, ReplaceOnce() reports the text it could not find.
    ReplaceOnce(text, "<useMqtt>0</useMqtt>", options.use_mqtt_element);
    ReplaceOnce(text, "<pvStartupDate>2024-01-01</pvStartupDate>",
                "<pvStartupDate>2024-01-01</pvStartupDate>\n    <selfConsumptionControl><enabled>0</enabled>"
                "<useParticularThreshold>0</useParticularThreshold></selfConsumptionControl>" +
                    options.general_extra);
    // The extra text goes in front of the closing tag, so whatever a test adds comes after the
    // sample's own device lists.
    ReplaceOnce(text, "  </deviceList>", options.device_list_extra + "  </deviceList>");
    // The sample's own (empty) ECHONET Lite channel gives way to this one.
    const auto sample_channel = text.find("<channel no=\"4\">");
    // ASSERT macros return without a value and so cannot be used in a function that returns a
    // string. The miss is recorded here and the erase is guarded by the condition below.
    EXPECT_NE(sample_channel, std::string::npos);
    if (sample_channel != std::string::npos) {
        // find() gives the start of the closing tag; its length is added so that the tag itself is
        // erased too and no stray end tag is left in the document.
        const auto end = text.find("</channel>", sample_channel) + std::string("</channel>").size();
        text.erase(sample_channel, end - sample_channel);
    }
    if (options.echonet_channel) {
        // Address 3 with the name BAT-OLD is the partner of the second battery in kBatteries,
        // which has communicationAddress 3. The takeover test depends on these two agreeing.
        ReplaceOnce(text, "  </channelList>",
                    "    <channel no=\"4\">\n      <addressList>\n"
                    "        <address no=\"3\"><deviceName>BAT-OLD</deviceName><type>StorageBattery</type>"
                    "<model>OLD-1</model><manufacturer>M0</manufacturer><deviceSettingFile>Old</deviceSettingFile>"
                    "</address>\n"
                    "      </addressList>\n    </channel>\n  </channelList>");
    }
    return text;
}

// The first element of that name in document order, or null.
const XmlNode* FindElement(const XmlNode* node, const std::string& name) {
    // Accepts null, so the result of a failed search can be passed on. The search looks at the
    // node itself first and then goes depth first; the pointer returned belongs to the caller's
    // tree and is valid only as long as that tree.
    if (node == nullptr) return nullptr;
    if (node->name_ == name) return node;
    for (const auto& child : *node->children_) {
        if (const XmlNode* found = FindElement(child.get(), name)) return found;
    }
    return nullptr;
}

// The value at the path below `logger` of the settings tree; "<none>" when
// the element is missing.
std::string ValueAt(const XmlNode* logger, const std::string& path) {
    // The two markers keep a missing tree, a missing element and an empty element apart: the last
    // gives an empty string. Tests compare with the second marker to show that an element was not
    // created.
    if (logger == nullptr) return "<no tree>";
    const XmlNode* node = logger->Find(path);
    return node != nullptr ? node->value_ : "<none>";
}

// Parses the file again on each call, so it shows what is on disk and not what the manager
// remembers. The value is returned as a copy because the tree ends with the call.
std::string FileValue(const std::string& path) {
    std::unique_ptr<XmlNode> tree = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
    return ValueAt(tree.get(), path);
}

// Sets up process-wide state for each test and undoes it afterwards: time zone, hooks, kill
// handler, clock, singletons and process runner. The order in both directions matters, because the
// singletons work with the root's files and the cloud while they live.
class SystemSettingEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            had_tz_ = true;
            // Copied into a string because the setenv() below may overwrite or release what
            // getenv() returned.
            previous_tz_ = tz;
        }
        ::setenv("TZ", "Asia/Tokyo", 1);
        ::tzset();
        // Held by pointer so that TearDown() can choose the moment it goes, after everything that
        // uses its files.
        root_.reset(new TestRoot);
        Poco::File(FileUtil::GetSettingsXmlDirPath()).createDirectories();
        identity_.reset(new ScriptedIdentity(*root_));
        identity_->Set(BoardIdentity());
        // The daemon's own answers: uploads through the logger manager and the
        // send manager to the test cloud, a stop through the kill handler.
        SystemSettingHooks::Register(std::make_shared<DaemonSystemSettingHooks>());
        // A stop request is counted here instead of ending the test process; TearDown() expects
        // the count to be 0.
        LoggerManager::SetKillHandlerForTest([this] { ++kills_; });
        // The logger manager opens the log files again from the settings.
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0"));
        // The same digits come back in the file as the stamp 20240506070809; the nine hours of
        // Asia/Tokyo are not added to them.
        Clock::Set(Poco::DateTime(2024, 5, 6, 7, 8, 9).timestamp());
        cloud_.Start();
        // Comes last because the capture remembers the log's size at this moment: lines written
        // during the set-up above are not counted.
        log_.reset(new LogCapture);
    }

    void TearDown() override {
        log_.reset();
        // The send manager's worker first: it may still talk to the cloud.
        TestRoot::ResetSingletons();
        cloud_.Stop();
        Clock::Reset();
        LoggerManager::SetKillHandlerForTest(nullptr);
        identity_.reset();
        root_.reset();
        if (had_tz_) {
            ::setenv("TZ", previous_tz_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        // Checked after the singletons are gone, so a stop requested during their shutdown fails
        // the test as well.
        EXPECT_EQ(kills_, 0);
    }

    PlantOptions Options() const {
        PlantOptions options;
        // The address is read from the server, so it must be taken after cloud_.Start() in
        // SetUp().
        options.server_url = cloud_.Url();
        return options;
    }

    // Writes the plant file and loads it into the process-wide instance.
    void Install(const PlantOptions& options) {
        root_->WriteFile(FileUtil::GetSystemSettingXmlPath(), PlantFile(options));
        ASSERT_TRUE(Manager()->Load());
        // Taken after Load(), because loading writes the board's identity into the file. The
        // reference state is therefore the refreshed file, not the text PlantFile() produced, and
        // each further Install() in a loop renews it.
        before_ = StateOf(FileUtil::GetSystemSettingXmlPath());
        backup_before_ = StateOf(FileUtil::GetSystemSettingBackupXmlPath());
    }

    // Static, so that lambdas run on other threads can call it without capturing the fixture.
    static SystemSettingXmlManager* Manager() { return SystemSettingXmlManager::GetInstance(); }
    // The counterpart of FileValue(): the same path read from the tree in memory. Tests check
    // both, since an edit could reach one without the other.
    static std::string ModelValue(const std::string& path) { return ValueAt(Manager()->GetTree().get(), path); }

    // The settings tree carried by the single stored request of that command.
    std::unique_ptr<XmlNode> StoredSettings(const std::string& command) const {
        std::unique_ptr<XmlNode> settings;
        // Counts every request of the command, also one that cannot be parsed, so that no upload
        // and a doubled upload both fail. The result is null when no settings were found, which
        // callers have to check.
        std::size_t found = 0;
        for (const auto& request : cloud_.Requests()) {
            if (request.command != command) continue;
            ++found;
            std::unique_ptr<XmlNode> document = XmlNode::ParseString(request.body);
            EXPECT_TRUE(document) << request.body;
            if (!document) continue;
            EXPECT_EQ(document->name_, "commandRequest");
            // Searched for by name because the settings sit somewhere inside the command document;
            // the pointer ends with the document at the close of this round.
            const XmlNode* logger = FindElement(document.get(), "logger");
            EXPECT_NE(logger, nullptr) << request.body;
            if (logger == nullptr) continue;
            // A copy through the text of the stored request.
            settings = XmlNode::ParseString(logger->ToText());
        }
        EXPECT_EQ(found, 1u);
        return settings;
    }

    // The first call closes the log for good, so call it only after the last edit whose lines
    // matter.
    std::size_t LogCount(const std::string& letter, const std::string& message) {
        return CountLines(log_->Lines(), letter, kTag, message);
    }

    std::unique_ptr<TestRoot> root_;
    std::unique_ptr<ScriptedIdentity> identity_;
    // Stores the requests it receives and answers with the status or reply a test sets, which lets
    // a test inspect what was sent even when it was refused.
    TestCloudServer cloud_;
    std::unique_ptr<LogCapture> log_;
    int kills_ = 0;
    // File and backup as they were right after the last Install(), including the modification
    // time. Comparing whole states shows that nothing was written; comparing the bytes alone
    // allows for a file that was written and put back.
    FileState before_;
    FileState backup_before_;
    // Tells a TZ that was not set from one that was set to an empty string, so that the
    // environment is put back exactly.
    bool had_tz_ = false;
    std::string previous_tz_;
};

// The edits that upload through the send manager, with what each one changes.
struct SendEdit {
    std::string name;
    std::function<bool()> run;
    std::string path;       // below `logger`
    std::string new_value;
    // The full message after the tag: CountLines() compares the end of the line, so a shortened
    // text would not match.
    std::string failure_message;
    std::string success_message;
};

// The URL is captured by value because the edits run after this call has returned. Each entry
// names a single path to check, even where the edit changes more than one element.
std::vector<SendEdit> SendEdits(const std::string& schedule_url) {
    return {
        {"certified capacity", [] { return SystemSettingXmlManager::GetInstance()->AppendFacilityCertifiedCapacity("61.2"); },
         "general/facilityCertifiedCapacity", "61.2",
         "AppendFacilityCertifiedCapacity Could not snd SystemSetting.xml to the cloud.",
         "AppendFacilityCertifiedCapacity Could snd SystemSetting.xml to the cloud."},
        {"output control plant id",
         [schedule_url] {
             // The flags are bits: 1 for the plant id, 2 for the schedule URL and 4 for the
             // stand-alone value, so 7 = 1 + 2 + 4 changes all three.
             return SystemSettingXmlManager::GetInstance()->ChangeOutputControlSettings(7, "OC-55", schedule_url, "1");
         },
         "general/outputControlPlantId", "OC-55", "ChgOCtlSettings Could not snd SystemSetting.xml to the cloud.",
         "ChgOCtlSettings Could snd SystemSetting.xml to the cloud."},
        {"particular threshold", [] { return SystemSettingXmlManager::GetInstance()->UpdateUseParticularThreshold("1"); },
         "general/selfConsumptionControl/useParticularThreshold", "1", "UdUseParticularThreshold sync cloud fail",
         "UdUseParticularThreshold sync cloud success"},
    };
}

TEST_F(SystemSettingEditTest, AcceptedEditIsSavedAndUploaded) {
    for (const SendEdit& edit : SendEdits(cloud_.Url("/schedule"))) {
        SCOPED_TRACE(edit.name);
        Install(Options());
        // StoredSettings() expects exactly one request, so those of the round before have to go.
        cloud_.ClearRequests();
        // Makes sure the edit has something to change; with equal values the checks below would
        // hold without any edit.
        ASSERT_NE(ModelValue(edit.path), edit.new_value);

        EXPECT_TRUE(edit.run());

        EXPECT_EQ(FileValue(edit.path), edit.new_value);
        EXPECT_EQ(ModelValue(edit.path), edit.new_value);
        // The previous file is the backup; the stamp is the settable clock's.
        EXPECT_EQ(StateOf(FileUtil::GetSystemSettingBackupXmlPath()).bytes, before_.bytes);
        EXPECT_EQ(FileValue("general/pvStartupDate"), "2024-01-01");
        std::unique_ptr<XmlNode> file = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
        ASSERT_TRUE(file);
        // The stamp is written by the save and taken from the clock fixed in SetUp().
        EXPECT_EQ(file->GetAttribute("timestamp"), "20240506070809");

        // What the server got is the edited file.
        std::unique_ptr<XmlNode> stored = StoredSettings("ReceiveConfig");
        ASSERT_TRUE(stored);
        EXPECT_EQ(ValueAt(stored.get(), edit.path), edit.new_value);
        EXPECT_EQ(stored->GetAttribute("loggerId"), "L-7");
        EXPECT_EQ(stored->GetAttribute("timestamp"), "20240506070809");
    }
    // A loop of its own, since the first LogCount() closes the log: counted inside the loop above,
    // the lines of the later edits would be missing.
    for (const SendEdit& edit : SendEdits(cloud_.Url("/schedule"))) {
        EXPECT_EQ(LogCount("D", edit.success_message), 1u) << edit.name;
    }
}

TEST_F(SystemSettingEditTest, OutputControlChangeFollowsItsFlags) {
    Install(Options());
    const std::string old_url = ModelValue("general/outputScheduleInformationServerUrl");

    // Flags 5: plant id and stand-alone, the URL stays as it was.
    EXPECT_TRUE(Manager()->ChangeOutputControlSettings(5, "OC-1", "http://127.0.0.1:1/ignored", "1"));
    EXPECT_EQ(FileValue("general/outputControlPlantId"), "OC-1");
    EXPECT_EQ(FileValue("general/outputControlStandAlone"), "1");
    EXPECT_EQ(FileValue("general/outputScheduleInformationServerUrl"), old_url);
    EXPECT_EQ(Manager()->GetOutputControlPlantId(), "OC-1");
    EXPECT_EQ(Manager()->GetOutputControlStandAlone(), "1");
    // Two elements changed, but one edit means one upload.
    EXPECT_EQ(cloud_.RequestCount(), 1u);

    // Flag 2 alone, the reverse case: the empty plant id and stand-alone arguments must not wipe
    // the values stored by the call before.
    EXPECT_TRUE(Manager()->ChangeOutputControlSettings(2, "", cloud_.Url("/schedule"), ""));
    EXPECT_EQ(FileValue("general/outputScheduleInformationServerUrl"), cloud_.Url("/schedule"));
    EXPECT_EQ(FileValue("general/outputControlPlantId"), "OC-1");
}

TEST_F(SystemSettingEditTest, OutputControlChangeIsTracedInTheScheduleLog) {
    // The schedule log is separate from the one the fixture captures, so the test opens it itself
    // and lets every level through.
    OutputScheduleLog::Init();
    OutputScheduleLog::SetLevel(kLogLevelVerbose);
    Install(Options());
    EXPECT_TRUE(Manager()->ChangeOutputControlSettings(7, "OC-9", cloud_.Url("/s"), "0"));
    // Closed before it is read, so that the text read below is complete.
    OutputScheduleLog::Close();

    const std::string schedule_log = StringUtil::ReadFile(FileUtil::GetInstance()->GetOutputScheduleLogPath());
    EXPECT_NE(schedule_log.find("ChangeOutputControlSettings ud general/outputControlPlantId:OC-9"), std::string::npos)
        << schedule_log;
    EXPECT_NE(schedule_log.find("ChangeOutputControlSettings update general/outputScheduleInformationServerUrl:" +
                                cloud_.Url("/s")),
              std::string::npos);
    EXPECT_NE(schedule_log.find("ChangeOutputControlSettings ud general/outputControlStandAlone:0"), std::string::npos);
}

TEST_F(SystemSettingEditTest, ScheduleServerUrlMustNameAWebServer) {
    // In order: another scheme, no host, a local file, no scheme, and a blank inside the host
    // name.
    const std::vector<std::string> urls = {"ftp://127.0.0.1/x", "http://", "file:///etc/passwd", "127.0.0.1:80/x",
                                           "http://exa mple.com/"};
    Install(Options());
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        // Flags 3 = 1 + 2 send an acceptable plant id along with the refused URL. The whole call
        // has to fail: a stored OC-2 would mean that half of the edit went through.
        EXPECT_FALSE(Manager()->ChangeOutputControlSettings(3, "OC-2", url, ""));
        // FileState includes the modification time in nanoseconds, so this also notices a rewrite
        // with the same content.
        EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingXmlPath()) == before_);
        EXPECT_NE(Manager()->GetOutputControlPlantId(), "OC-2");
    }
    EXPECT_EQ(cloud_.RequestCount(), 0u);
    EXPECT_EQ(CountContaining(log_->Lines(), "ChangeOutputControlSettings refused general/"
                                             "outputScheduleInformationServerUrl:"),
              urls.size());
}

TEST_F(SystemSettingEditTest, RefusedUploadPutsThePreviousSettingsBack) {
    // The server answers each request but reports failure, so the edit is saved and sent before it
    // is taken back.
    cloud_.SetDefaultStatus("FAILURE");
    for (const SendEdit& edit : SendEdits(cloud_.Url("/schedule"))) {
        SCOPED_TRACE(edit.name);
        Install(Options());
        cloud_.ClearRequests();
        const std::string old_value = ModelValue(edit.path);

        EXPECT_FALSE(edit.run());

        // The file is again byte for byte what it was; the refused one is the
        // backup.
        EXPECT_EQ(StateOf(FileUtil::GetSystemSettingXmlPath()).bytes, before_.bytes);
        std::unique_ptr<XmlNode> backup = XmlNode::ParseFile(FileUtil::GetSystemSettingBackupXmlPath());
        // The two files have changed places: the refused edit, such as capacity 61.2, is now the
        // backup, and the previous settings are the current file again.
        EXPECT_EQ(ValueAt(backup.get(), edit.path), edit.new_value);
        EXPECT_EQ(ModelValue(edit.path), old_value);
        // The server did receive the edited settings, so the edit was undone because of the answer
        // and not because the upload never took place.
        std::unique_ptr<XmlNode> stored = StoredSettings("ReceiveConfig");
        ASSERT_TRUE(stored);
        EXPECT_EQ(ValueAt(stored.get(), edit.path), edit.new_value);
    }
    // The sample's capacity, after 61.2 was tried and refused.
    EXPECT_EQ(Manager()->GetFacilityCertifiedCapacity(), "59.4");
    for (const SendEdit& edit : SendEdits(cloud_.Url("/schedule"))) {
        EXPECT_EQ(LogCount("E", edit.failure_message), 1u) << edit.name;
        EXPECT_EQ(LogCount("D", edit.success_message), 0u) << edit.name;
    }
}

TEST_F(SystemSettingEditTest, UnreachableCloudCountsAsRefused) {
    PlantOptions options = Options();
    // Taken while the server still runs, so the plant file names a port that was real until the
    // next line.
    options.server_url = cloud_.Url();
    cloud_.Stop();  // nothing listens on the port any more
    Install(options);

    // No answer at all has the same outcome as a refusal: the edit reports failure, and file and
    // model go back to 59.4.
    EXPECT_FALSE(Manager()->AppendFacilityCertifiedCapacity("70"));
    EXPECT_EQ(StateOf(FileUtil::GetSystemSettingXmlPath()).bytes, before_.bytes);
    EXPECT_EQ(Manager()->GetFacilityCertifiedCapacity(), "59.4");
}

TEST_F(SystemSettingEditTest, CloudOffSavesWithoutSending) {
    PlantOptions options = Options();
    // The plant keeps its ids and server address; this switch alone has to stop the upload, while
    // the edit itself still succeeds.
    options.cooperation = false;
    for (const SendEdit& edit : SendEdits(cloud_.Url("/schedule"))) {
        SCOPED_TRACE(edit.name);
        Install(options);
        EXPECT_TRUE(edit.run());
        EXPECT_EQ(FileValue(edit.path), edit.new_value);
        EXPECT_EQ(ModelValue(edit.path), edit.new_value);
    }
    // The sends would have happened before the edits returned.
    EXPECT_EQ(cloud_.RequestCount(), 0u);
    // An empty request list could also mean that a send is still queued, so the queue is checked
    // as well.
    EXPECT_FALSE(ServerSendManager::GetInstance()->HasPending());
}

TEST_F(SystemSettingEditTest, SameCapacityWritesAndSendsNothing) {
    Install(Options());
    // 59.4 is the value the sample already holds. An edit with nothing to change counts as a
    // success, yet file, backup and cloud stay untouched, modification times included.
    EXPECT_TRUE(Manager()->AppendFacilityCertifiedCapacity("59.4"));
    EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingXmlPath()) == before_);
    EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingBackupXmlPath()) == backup_before_);
    EXPECT_EQ(cloud_.RequestCount(), 0u);
    // The call is logged even though it changes nothing.
    EXPECT_EQ(LogCount("D", "AppendFacilityCertifiedCapacity certified_capacity:59.4"), 1u);
}

// A save that cannot reach storage: the settings folder is swapped for a
// regular file while the edit stamps the attributes (the board serial lookup
// runs between the parse and the save).
TEST_F(SystemSettingEditTest, FailedSaveKeepsThePreviousSettings) {
    struct Case {
        std::string name;
        // SetDefaultUseMqtt() writes only when the element is empty or missing, so its case needs
        // an empty one; with a 0 in the file there would be no save to fail.
        std::string use_mqtt_element;
        std::function<bool()> run;
        std::string path;
        std::string new_value;
    };
    const std::vector<Case> cases = {
        {"certified capacity", "<useMqtt>0</useMqtt>",
         [] { return SystemSettingXmlManager::GetInstance()->AppendFacilityCertifiedCapacity("61.2"); },
         "general/facilityCertifiedCapacity", "61.2"},
        {"useMqtt default", "<useMqtt></useMqtt>", [] { return SystemSettingXmlManager::GetInstance()->SetDefaultUseMqtt(); },
         "general/useMqtt", "1"},
        {"output control", "<useMqtt>0</useMqtt>",
         [] { return SystemSettingXmlManager::GetInstance()->ChangeOutputControlSettings(1, "OC-3", "", ""); },
         "general/outputControlPlantId", "OC-3"},
    };
    const std::string folder = FileUtil::GetSettingsXmlDirPath();
    // A name beside the folder keeps the rename within one directory, and the files inside keep
    // their modification times, on which the backup comparison below depends.
    const std::string aside = folder + ".aside";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PlantOptions options = Options();
        options.use_mqtt_element = test.use_mqtt_element;
        Install(options);
        cloud_.ClearRequests();
        const std::string old_value = ModelValue(test.path);
        ASSERT_NE(old_value, test.new_value);

        bool swapped = false;
        // Takes the place of the scripted identity's handler and captures locals by reference, so
        // it must be gone before this round ends; the reset of identity_ below sees to that.
        identity_->Runner().SetHandler([&](const std::vector<std::string>& argv) {
            // The package list is read on every refresh (the board tool only
            // once per start): the folder goes away in the middle of the save.
            if (!argv.empty() && argv[0] == "dpkg" && !swapped) {
                swapped = true;
                Poco::File(folder).renameTo(aside);
                // With a regular file at the folder's path, no file below that path can be created
                // or opened, so the save fails whatever rights the test runs with.
                root_->WriteFile(folder, "not a folder");
            }
            return RecordingProcessRunner::NotStarted();
        });

        EXPECT_FALSE(test.run());
        // Without this, an edit that failed early for some other reason would pass as a failed
        // save.
        ASSERT_TRUE(swapped);
        Poco::File(folder).remove();
        Poco::File(aside).renameTo(folder);
        // A fresh scripted identity (the old one puts the real runner back first).
        identity_.reset();
        identity_.reset(new ScriptedIdentity(*root_));
        identity_->Set(BoardIdentity());

        EXPECT_EQ(ModelValue(test.path), old_value);
        EXPECT_EQ(StateOf(FileUtil::GetSystemSettingXmlPath()).bytes, before_.bytes);
        EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingBackupXmlPath()) == backup_before_);
        // The upload comes after the save, so a failed save must not send anything.
        EXPECT_EQ(cloud_.RequestCount(), 0u);
    }
    EXPECT_EQ(LogCount("E", "SystemSetting.xml save fail. previous settings kept."), cases.size());
}

TEST_F(SystemSettingEditTest, DefaultUseMqtt) {
    struct Case {
        std::string element;
        // Whether the call is expected to write the file; a value of 0 or 1 already present is a
        // choice to be kept.
        bool written;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"<useMqtt>0</useMqtt>", false, "0"},
        {"<useMqtt>1</useMqtt>", false, "1"},
        {"<useMqtt></useMqtt>", true, "1"},
        {"", true, "1"},
    };
    // The four rounds cover off, on, an empty element and no element at all. The last two are
    // treated alike and end with 1 in the file.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.element);
        PlantOptions options = Options();
        options.use_mqtt_element = test.element;
        Install(options);

        EXPECT_TRUE(Manager()->SetDefaultUseMqtt());

        EXPECT_EQ(FileValue("general/useMqtt"), test.expected);
        EXPECT_EQ(Manager()->GetGeneral()->IsUseMqtt(), test.expected == "1");
        // Because the state includes the modification time, an unneeded rewrite with the same text
        // would show up here as written.
        EXPECT_EQ(!(StateOf(FileUtil::GetSystemSettingXmlPath()) == before_), test.written);
    }
    // Start-up only fixes the flag; nothing goes to the cloud.
    EXPECT_EQ(cloud_.RequestCount(), 0u);
}

TEST_F(SystemSettingEditTest, UnreadableFileEndsTheEditUnchanged) {
    Install(Options());
    // Both elements are left open, so the file cannot be parsed. The model loaded by Install() is
    // still in memory and must be neither changed nor saved over the damaged file.
    root_->WriteFile(FileUtil::GetSystemSettingXmlPath(), "<logger><general>");
    const FileState broken = StateOf(FileUtil::GetSystemSettingXmlPath());
    int kills = 0;
    // A damaged settings file makes the manager ask for a stop. These requests are expected, so
    // they go to a local counter and leave kills_ at 0 for TearDown().
    LoggerManager::SetKillHandlerForTest([&kills] { ++kills; });

    EXPECT_FALSE(Manager()->SetDefaultUseMqtt());
    EXPECT_FALSE(Manager()->AppendFacilityCertifiedCapacity("1"));

    EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingXmlPath()) == broken);
    EXPECT_EQ(Manager()->GetFacilityCertifiedCapacity(), "59.4");
    EXPECT_EQ(cloud_.RequestCount(), 0u);
    // At least one request for each of the two edits; further ones are allowed.
    EXPECT_GE(kills, 2);
    // The handler above refers to a local variable, so it has to be replaced before the test
    // returns.
    LoggerManager::SetKillHandlerForTest([this] { ++kills_; });
}

TEST_F(SystemSettingEditTest, EchonetDeviceInfoFillsOnlyEmptyFields) {
    PlantOptions options = Options();
    options.registered = false;  // no upload road
    options.general_extra =
        "<echonetDeviceInfo><pcsSerial>PCS-KEEP</pcsSerial><storageBatterySerial></storageBatterySerial>"
        "<tAConnectSerial></tAConnectSerial></echonetDeviceInfo>";
    Install(options);

    // Covers the three kinds of field in one call: PCS-KEEP is already set and wins over PCS-NEW,
    // the two empty ones are filled, and the revision has no element, so REV-1 is dropped.
    EXPECT_TRUE(Manager()->SetEchonetDeviceInfo("PCS-NEW", "BAT-1", "TA-1", "REV-1"));
    EXPECT_EQ(FileValue("general/echonetDeviceInfo/pcsSerial"), "PCS-KEEP");
    EXPECT_EQ(FileValue("general/echonetDeviceInfo/storageBatterySerial"), "BAT-1");
    EXPECT_EQ(FileValue("general/echonetDeviceInfo/tAConnectSerial"), "TA-1");
    // A field the file does not have is not created.
    EXPECT_EQ(FileValue("general/echonetDeviceInfo/storageBatteryRevision"), "<none>");

    // Nothing left to fill: still saved with a new stamp.
    const FileState filled = StateOf(FileUtil::GetSystemSettingXmlPath());
    // The clock counts in microseconds, so this is one minute: the stamp goes from 07:08:09 to
    // 07:09:09.
    Clock::Advance(60 * 1000000LL);
    EXPECT_TRUE(Manager()->SetEchonetDeviceInfo("X", "Y", "Z", "W"));
    std::unique_ptr<XmlNode> file = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetAttribute("timestamp"), "20240506070909");
    // The backup now holds the version filled in by the first call, which shows that the second
    // call saved even though it had no field to fill.
    EXPECT_EQ(StringUtil::ReadFile(FileUtil::GetSystemSettingBackupXmlPath()), filled.bytes);
    EXPECT_EQ(cloud_.RequestCount(), 0u);
}

TEST_F(SystemSettingEditTest, EchonetDeviceInfoIsCreatedWhenMissing) {
    PlantOptions options = Options();
    options.cooperation = false;
    Install(options);
    EXPECT_TRUE(Manager()->SetEchonetDeviceInfo("P", "B", "T", "R"));
    std::unique_ptr<XmlNode> file = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
    ASSERT_TRUE(file);
    const XmlNode* info = file->Find("general/echonetDeviceInfo");
    ASSERT_NE(info, nullptr);
    // When the parent element is missing as a whole, it is created with all four fields, the
    // revision included. This differs from an existing parent, where a missing field stays
    // missing.
    ASSERT_EQ(info->children_->size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"pcsSerial", "P"}, {"storageBatterySerial", "B"}, {"tAConnectSerial", "T"}, {"storageBatteryRevision", "R"}};
    // Compared by position, so the order in which the fields are written is checked along with
    // their values.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*info->children_)[i]->name_, expected[i].first);
        EXPECT_EQ((*info->children_)[i]->value_, expected[i].second);
    }
    EXPECT_NE(Manager()->GetGeneral()->GetEchonetDeviceInfo(), nullptr);
}

TEST_F(SystemSettingEditTest, PvStartupDateWithoutCloudConnection) {
    PlantOptions options = Options();
    // Cooperation stays on and the server address is valid; the empty ids alone keep the edit from
    // being sent, and it still succeeds.
    options.registered = false;
    Install(options);
    EXPECT_TRUE(Manager()->SetPvStartupDate("2025-02-03"));
    EXPECT_EQ(FileValue("general/pvStartupDate"), "2025-02-03");
    EXPECT_EQ(Manager()->GetGeneral()->GetPvStartupDate(), "2025-02-03");
    EXPECT_EQ(cloud_.RequestCount(), 0u);
}

TEST_F(SystemSettingEditTest, ConcurrentEditsKeepEachOthersChange) {
    PlantOptions options = Options();
    // No uploads, so the two threads contend only for the settings themselves.
    options.cooperation = false;
    Install(options);
    const int kRounds = 15;
    // Each edit reads the file, changes one element and saves the whole. If two edits could
    // overlap, the later save would write back the other thread's old value; the threads change
    // different elements, so each final value shows whether its last edit survived.
    std::thread dates([] {
        for (int i = 1; i <= kRounds; ++i) {
            EXPECT_TRUE(SystemSettingXmlManager::GetInstance()->SetPvStartupDate("2025-01-" + std::to_string(10 + i)));
        }
    });
    std::thread capacities([] {
        for (int i = 1; i <= kRounds; ++i) {
            EXPECT_TRUE(SystemSettingXmlManager::GetInstance()->AppendFacilityCertifiedCapacity(std::to_string(100 + i)));
        }
    });
    dates.join();
    capacities.join();
    // Neither thread touches the other's element, so the outcome does not depend on timing: the
    // last round gives 2025-01-25 and capacity 115.
    EXPECT_EQ(FileValue("general/pvStartupDate"), "2025-01-" + std::to_string(10 + kRounds));
    EXPECT_EQ(FileValue("general/facilityCertifiedCapacity"), std::to_string(100 + kRounds));
    EXPECT_EQ(Manager()->GetFacilityCertifiedCapacity(), std::to_string(100 + kRounds));
}

// The edits that upload through the logger manager, in the cloud-connection
// state with a cloud that refuses the file.
TEST_F(SystemSettingEditTest, RefusedLoggerManagerUploadPutsThePreviousSettingsBack) {
    cloud_.SetDefaultStatus("FAILURE");
    struct Case {
        std::string name;
        std::function<bool()> run;
        std::string path;
        std::string new_value;
    };
    // Both edits are uploaded by a different route than those in SendEdits(), and both log the
    // same failure text, without a method name in front.
    const std::vector<Case> cases = {
        {"start-up date", [] { return SystemSettingXmlManager::GetInstance()->SetPvStartupDate("2030-01-01"); },
         "general/pvStartupDate", "2030-01-01"},
        {"ECHONET serials", [] { return SystemSettingXmlManager::GetInstance()->SetEchonetDeviceInfo("P", "B", "T", "R"); },
         "general/echonetDeviceInfo/pcsSerial", "P"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Install(Options());
        // For the ECHONET case the element does not exist yet, so this is the marker for a missing
        // element, and the undo must remove the element again rather than leave it empty.
        const std::string old_value = ModelValue(test.path);
        EXPECT_FALSE(test.run());
        EXPECT_EQ(StateOf(FileUtil::GetSystemSettingXmlPath()).bytes, before_.bytes);
        std::unique_ptr<XmlNode> backup = XmlNode::ParseFile(FileUtil::GetSystemSettingBackupXmlPath());
        EXPECT_EQ(ValueAt(backup.get(), test.path), test.new_value);
        EXPECT_EQ(ModelValue(test.path), old_value);
    }
    // The capacity edit's failure message ends in the same words, but its method name stands
    // between the tag and the text, so it would not be counted here.
    EXPECT_EQ(LogCount("E", "Could not snd SystemSetting.xml to the cloud."), cases.size());
}

// The same edit with a cloud that takes the file: the edited file is what
// went out, and it stays.
TEST_F(SystemSettingEditTest, AcceptedLoggerManagerUploadKeepsTheEdit) {
    Install(Options());
    EXPECT_TRUE(Manager()->SetPvStartupDate("2030-01-01"));
    EXPECT_EQ(FileValue("general/pvStartupDate"), "2030-01-01");
    EXPECT_EQ(ModelValue("general/pvStartupDate"), "2030-01-01");
    // The helper also checks that exactly one request was sent.
    const std::unique_ptr<XmlNode> sent = StoredSettings("ReceiveConfig");
    EXPECT_EQ(ValueAt(sent.get(), "general/pvStartupDate"), "2030-01-01");
    EXPECT_EQ(LogCount("E", "Could not snd SystemSetting.xml to the cloud."), 0u);
}

// ---------------------------------------------------------------- ECHONET Lite registration

const char kBatteries[] =
    "    <storageBatteryDeviceList>\n"
    "      <storageBatteryDevice deviceName=\"BAT-A\" model=\"A-1\"><replace>0</replace><enable_summary>1"
    "</enable_summary><communicationAddress>1</communicationAddress><serialNumber>S-A</serialNumber>"
    "</storageBatteryDevice>\n"
    "      <storageBatteryDevice deviceName=\"BAT-OLD\" model=\"OLD-1\"><replace>REPLACE</replace><enable_summary>1"
    "</enable_summary><communicationAddress>3</communicationAddress><serialNumber>S-OLD</serialNumber>"
    "</storageBatteryDevice>\n"
    "    </storageBatteryDeviceList>\n";

std::string Batteries(bool replace) {
    std::string text = kBatteries;
    // The search is case-sensitive, so it finds the placeholder in the second battery, BAT-OLD,
    // and not the element names. BAT-A is not marked in either variant.
    ReplaceOnce(text, "REPLACE", replace ? "1" : "0");
    return text;
}

std::unique_ptr<XmlNode> NewAddress(const std::string& no, const std::string& type, const std::string& name,
                                    const std::string& setting_file = "NewDevice") {
    // Model NEW-2 and manufacturer M1 differ from OLD-1 and M0 in the plant file, so a takeover
    // that copied too little is noticed. The arguments go into the markup as they stand.
    return XmlNode::ParseString("<address no=\"" + no + "\"><deviceName>" + name + "</deviceName><type>" + type +
                                "</type><model>NEW-2</model><manufacturer>M1</manufacturer><modelVersion>2"
                                "</modelVersion><deviceSettingFile>" + setting_file +
                                "</deviceSettingFile><identificationNumber>ID-9</identificationNumber></address>");
}

// Adds only the plant options; clock, cloud, identity and cleanup come from the base fixture. The
// batteries in the device list and the addresses on channel 4 describe the same devices, so the
// tests look at both places.
class EchonetRegistrationTest : public SystemSettingEditTest {
protected:
    // Registration uploads only in the cloud-connection state; these plants
    // are not registered with the cloud.
    PlantOptions Plant(const std::string& device_list_extra) {
        PlantOptions options = Options();
        options.registered = false;
        options.device_list_extra = device_list_extra;
        return options;
    }
};

TEST_F(EchonetRegistrationTest, TakesOverTheDeviceMarkedForReplacement) {
    Install(Plant(Batteries(true)));
    // A takeover numbers no new device.
    const std::string max_device_id = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath())
                                          ->Find("channelList")
                                          ->GetAttribute("maxDeviceId");
    std::int32_t counter = 7;
    std::string taken_over;
    // The new device comes with number 9, while BAT-OLD, the battery marked for replacement, sits
    // at address 3.
    EXPECT_TRUE(Manager()->RegisterEchonetDevice(NewAddress("9", "StorageBattery", "BAT-NEW"), "S-NEW", counter, "",
                                                 taken_over));
    std::unique_ptr<XmlNode> file = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
    ASSERT_TRUE(file);
    const XmlNode* list = file->Find("deviceList/storageBatteryDeviceList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->children_->size(), 2u);
    // The marked battery is changed in place, so the list keeps its length and order. Its replace
    // mark returns to 0; otherwise the next battery to register would take it over again.
    const XmlNode& device = *(*list->children_)[1];
    EXPECT_EQ(device.GetAttribute("deviceName"), "BAT-NEW");
    EXPECT_EQ(device.GetAttribute("model"), "NEW-2");
    EXPECT_EQ(device.GetChildValue("replace"), "0");
    EXPECT_EQ(device.GetChildValue("communicationAddress"), "9");
    EXPECT_EQ(device.GetChildValue("serialNumber"), "S-NEW");
    EXPECT_EQ((*list->children_)[0]->GetAttribute("deviceName"), "BAT-A");

    const XmlNode* addresses = file->Find("channelList/channel[no:4]/addressList");
    ASSERT_NE(addresses, nullptr);
    ASSERT_EQ(addresses->children_->size(), 1u);
    const XmlNode& address = *(*addresses->children_)[0];
    // The address entry keeps its old number 3 and takes over only the contents of the new one,
    // whereas the battery entry above now has communicationAddress 9.
    EXPECT_EQ(address.GetAttribute("no"), "3");
    EXPECT_EQ(address.GetChildValue("deviceName"), "BAT-NEW");
    EXPECT_EQ(address.GetChildValue("model"), "NEW-2");
    EXPECT_EQ(address.GetChildValue("manufacturer"), "M1");
    EXPECT_EQ(address.GetChildValue("modelVersion"), "2");
    EXPECT_EQ(address.GetChildValue("deviceSettingFile"), "NewDevice");
    EXPECT_EQ(address.GetChildValue("identificationNumber"), "ID-9");
    // Reports the number of the entry that was reused, which the caller could not know from the 9
    // it passed in.
    EXPECT_EQ(taken_over, "3");
    EXPECT_EQ(counter, 7);
    EXPECT_EQ(file->Find("channelList")->GetAttribute("maxDeviceId"), max_device_id);
    EXPECT_EQ(cloud_.RequestCount(), 0u);
}

TEST_F(EchonetRegistrationTest, AppendsANewDevice) {
    Install(Plant(Batteries(false)));
    std::int32_t counter = 7;
    // Starts with a text of its own to show that the argument is written only on a takeover.
    std::string taken_over = "untouched";
    EXPECT_TRUE(Manager()->RegisterEchonetDevice(NewAddress("8", "StorageBattery", "BAT-NEW"), "S-NEW", counter, "",
                                                 taken_over));
    std::unique_ptr<XmlNode> file = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
    ASSERT_TRUE(file);
    const XmlNode* list = file->Find("deviceList/storageBatteryDeviceList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->children_->size(), 3u);
    // No battery is marked this time, so the new one goes to the end as a third entry, with all of
    // its children in a fixed order.
    const XmlNode& device = *(*list->children_)[2];
    EXPECT_EQ(device.name_, "storageBatteryDevice");
    EXPECT_EQ(device.GetAttribute("deviceName"), "BAT-NEW");
    const std::vector<std::pair<std::string, std::string>> children = {
        {"replace", "0"}, {"enable_summary", "1"}, {"communicationAddress", "8"}, {"serialNumber", "S-NEW"}};
    ASSERT_EQ(device.children_->size(), children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ((*device.children_)[i]->name_, children[i].first);
        EXPECT_EQ((*device.children_)[i]->value_, children[i].second);
    }
    // The counter goes from 7 to 8, and the new value is stored as maxDeviceId, so the number is
    // not given out again after a restart.
    EXPECT_EQ(counter, 8);
    EXPECT_EQ(file->Find("channelList")->GetAttribute("maxDeviceId"), "8");
    const XmlNode* addresses = file->Find("channelList/channel[no:4]/addressList");
    ASSERT_NE(addresses, nullptr);
    ASSERT_EQ(addresses->children_->size(), 2u);
    EXPECT_EQ((*addresses->children_)[1]->GetAttribute("no"), "8");
    EXPECT_EQ(taken_over, "untouched");
    // The model shows the new address on channel 4.
    EXPECT_NE(Manager()->GetXmlDeviceInfo(4, 8), nullptr);
}

TEST_F(EchonetRegistrationTest, UniversalMeterWithoutItsHouseholdDevice) {
    Install(Plant(""));
    std::int32_t counter = 2;
    std::string taken_over;
    // The 6 names the household device the meter should be linked to, by its communicationAddress.
    // This plant has none, so the link fails with one error line, but the meter is still
    // registered and the call succeeds.
    EXPECT_TRUE(Manager()->RegisterEchonetDevice(NewAddress("5", "UniversalMeter", "UM1"), "", counter, "6",
                                                 taken_over));
    std::unique_ptr<XmlNode> file = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
    ASSERT_TRUE(file);
    const XmlNode* meter = file->Find("deviceList/electricityMeterList/electricityMeter[meterName:UM1]");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->GetAttribute("use"), "0");
    EXPECT_EQ(meter->GetAttribute("model"), "ZRPCS");
    // The meter points back to its own address entry: 4 is the channel it was added to and 5 its
    // number there.
    EXPECT_EQ(ValueAt(meter, "alternatePcsSettings/rs485Interface"), "4");
    EXPECT_EQ(ValueAt(meter, "alternatePcsSettings/communicationAddress"), "5");
    EXPECT_EQ(ValueAt(meter, "alternatePcsSettings/timeout"), "500");
    EXPECT_EQ(ValueAt(meter, "alternatePcsSettings/selectedModuleField"), "1");
    EXPECT_NE(file->Find("channelList/channel[no:4]/addressList/address[no:5]"), nullptr);
    // The counter goes up by one, from 2 to 3; it does not follow the address number 5.
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(LogCount("E", "Could not Set VirtualPcsInf."), 1u);
}

TEST_F(EchonetRegistrationTest, UniversalMeterLinksItsHouseholdDevice) {
    Install(Plant("    <houseHoldSolarPowerGenerationDeviceList><houseHoldSolarPowerGenerationDevice deviceName=\"PV\""
                  " model=\"PV-1\"><replace>0</replace><communicationAddress>6</communicationAddress>"
                  "<virtualPcsInterface></virtualPcsInterface><virtualPcsCommunicationAddress>"
                  "</virtualPcsCommunicationAddress></houseHoldSolarPowerGenerationDevice>"
                  "</houseHoldSolarPowerGenerationDeviceList>\n"));
    std::int32_t counter = 2;
    std::string taken_over;
    // The same call as in the test before, but now a household device with communicationAddress 6
    // exists. Its two empty virtualPcs fields receive the meter's channel 4 and address 5.
    EXPECT_TRUE(Manager()->RegisterEchonetDevice(NewAddress("5", "UniversalMeter", "UM1"), "", counter, "6",
                                                 taken_over));
    EXPECT_EQ(FileValue("deviceList/houseHoldSolarPowerGenerationDeviceList/houseHoldSolarPowerGenerationDevice/"
                        "virtualPcsInterface"),
              "4");
    EXPECT_EQ(FileValue("deviceList/houseHoldSolarPowerGenerationDeviceList/houseHoldSolarPowerGenerationDevice/"
                        "virtualPcsCommunicationAddress"),
              "5");
    EXPECT_EQ(LogCount("E", "Could not Set VirtualPcsInf."), 0u);
}

TEST_F(EchonetRegistrationTest, RefusedWithoutAnEchonetChannel) {
    PlantOptions options = Plant(Batteries(false));
    options.echonet_channel = false;
    Install(options);
    std::int32_t counter = 7;
    std::string taken_over;
    // New addresses go to channel 4 only, and it is not created when missing. The refusal has to
    // come before anything is changed: no write, and the counter stays at 7 so that no number is
    // lost.
    EXPECT_FALSE(Manager()->RegisterEchonetDevice(NewAddress("8", "StorageBattery", "BAT-NEW"), "S", counter, "",
                                                  taken_over));
    EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingXmlPath()) == before_);
    EXPECT_EQ(counter, 7);
    EXPECT_EQ(Manager()->GetXmlDeviceInfo(4, 8), nullptr);
}

TEST_F(EchonetRegistrationTest, DeviceFileNameMustBePlain) {
    struct Case {
        std::string file_name;
        std::string stored;
    };
    // The name later becomes part of a file path, so anything that could lead out of the
    // definitions folder, or into a subfolder of it, is stored as an empty text.
    const std::vector<Case> cases = {
        {"Plain_Name-1", "Plain_Name-1"}, {"../../etc/passwd", ""}, {"/etc/shadow", ""}, {"..", ""}, {"sub/x", ""}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file_name);
        Install(Plant(Batteries(false)));
        std::int32_t counter = 7;
        std::string taken_over;
        // A refused file name does not refuse the device: the registration succeeds and only that
        // field is left empty.
        EXPECT_TRUE(Manager()->RegisterEchonetDevice(NewAddress("8", "StorageBattery", "B", test.file_name), "S",
                                                     counter, "", taken_over));
        EXPECT_EQ(FileValue("channelList/channel[no:4]/addressList/address[no:8]/deviceSettingFile"), test.stored);
    }
    // One line for each of the four refused names; the plain name logs nothing.
    EXPECT_EQ(CountContaining(log_->Lines(), "deviceSettingFile skipped."), cases.size() - 1);
}

// ---------------------------------------------------------------- purchase meter, whole trees

TEST_F(SystemSettingEditTest, PurchaseMeterControl) {
    // Three meters: the first PM has a control that is switched off, OTHER must be left alone, and
    // the second PM has no control yet. A name that occurs twice applies to both meters.
    PlantOptions options = Options();
    options.device_list_extra =
        "    <pulseElectricityMeterList>\n"
        "      <pulseElectricityMeter meterName=\"PM\"><purchaseMeterControl enabled=\"0\"><ctType>1</ctType>"
        "</purchaseMeterControl></pulseElectricityMeter>\n"
        "      <pulseElectricityMeter meterName=\"OTHER\"></pulseElectricityMeter>\n"
        "      <pulseElectricityMeter meterName=\"PM\"></pulseElectricityMeter>\n"
        "    </pulseElectricityMeterList>\n";
    Install(options);
    const std::map<std::string, std::string> settings = {{"ctType", "2"}, {"alarmLowerLimit", "10"}};

    EXPECT_TRUE(Manager()->SetPurchaseMeterControl("PM", settings));

    std::unique_ptr<XmlNode> file = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
    ASSERT_TRUE(file);
    const XmlNode* list = file->Find("deviceList/pulseElectricityMeterList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->children_->size(), 3u);
    // Both PM entries must end up the same, although one control is updated and the other is
    // created.
    for (std::size_t index : {0u, 2u}) {
        SCOPED_TRACE(index);
        const XmlNode* control = (*list->children_)[index]->Find("purchaseMeterControl");
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetAttribute("enabled"), "1");
        ASSERT_EQ(control->children_->size(), 2u);
        EXPECT_EQ(control->GetChildValue("ctType"), "2");
        EXPECT_EQ(control->GetChildValue("alarmLowerLimit"), "10");
    }
    // In the control that is created, the children follow the order of the std::map, which sorts
    // alarmLowerLimit before ctType.
    EXPECT_EQ((*list->children_)[2]->Find("purchaseMeterControl")->children_->front()->name_, "alarmLowerLimit");
    EXPECT_EQ((*list->children_)[1]->Find("purchaseMeterControl"), nullptr);
    // The plant is registered and works with the cloud, yet this edit only saves locally.
    EXPECT_EQ(cloud_.RequestCount(), 0u);

    // The same settings again change nothing and write nothing.
    const FileState saved = StateOf(FileUtil::GetSystemSettingXmlPath());
    EXPECT_TRUE(Manager()->SetPurchaseMeterControl("PM", settings));
    EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingXmlPath()) == saved);
}

TEST_F(SystemSettingEditTest, PurchaseMeterSettingNamesMustBeXmlNames) {
    PlantOptions options = Options();
    options.device_list_extra =
        "    <pulseElectricityMeterList><pulseElectricityMeter meterName=\"PM\"></pulseElectricityMeter>"
        "</pulseElectricityMeterList>\n";
    Install(options);
    const FileState installed = StateOf(FileUtil::GetSystemSettingXmlPath());
    // The names become element names, so each must be a plain XML name. The cases cover markup
    // characters, an empty name, a leading digit and a namespace prefix.
    for (const std::string& name : {std::string("bad name><x"), std::string(""), std::string("1st"),
                                     std::string("a<b"), std::string("x&y"), std::string("ns:ctType")}) {
        SCOPED_TRACE("[" + name + "]");
        // A good setting goes along with the bad one; the call is refused as a whole, so ctType
        // must not be stored either.
        EXPECT_FALSE(Manager()->SetPurchaseMeterControl("PM", {{"ctType", "2"}, {name, "1"}}));
        EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingXmlPath()) == installed);
    }
    // The file still loads, and a good name goes in.
    EXPECT_TRUE(Manager()->Load());
    EXPECT_TRUE(Manager()->SetPurchaseMeterControl("PM", {{"ctType", "2"}}));
    EXPECT_EQ(FileValue("deviceList/pulseElectricityMeterList/pulseElectricityMeter/purchaseMeterControl/ctType"), "2");
    EXPECT_EQ(CountContaining(log_->Lines(), "SetPurchaseMeterControl refused setting name ["), 6u);
}

// While an edit waits for the cloud server's answer, settings reads go on.
TEST_F(SystemSettingEditTest, ReadsGoOnWhileAnEditWaitsForTheServer) {
    Install(Options());
    TestCloudServer::Reply slow;
    slow.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
    // Long enough that the read below ends well within the delay, so a read that waited for the
    // exchange would be noticed.
    slow.delay = std::chrono::milliseconds(3000);
    cloud_.SetReply("ReceiveConfig", slow);
    std::thread edit([] { Manager()->AppendFacilityCertifiedCapacity("51.0"); });
    // Waits until the request has reached the server, so the edit is known to be in the middle of
    // its upload and not still at the save.
    ASSERT_TRUE(cloud_.WaitForRequests(1, std::chrono::milliseconds(10000)));
    // The exchange is held back by the server; a read of the file returns
    // without waiting for it.
    EXPECT_EQ(cloud_.InFlight(), 1u);
    std::unique_ptr<XmlNode> read = Manager()->LoadCurrentSystemSettingXmlNode();
    EXPECT_TRUE(read);
    // Still one exchange open after the read: it returned while the edit was waiting. If the read
    // had waited for the edit, the count would be 0 by now.
    EXPECT_EQ(cloud_.InFlight(), 1u);
    edit.join();
}

TEST_F(SystemSettingEditTest, PurchaseMeterControlWithoutPulseMeters) {
    Install(Options());
    // Without any list of pulse meters the call fails and writes nothing; the list is not created
    // for it.
    EXPECT_FALSE(Manager()->SetPurchaseMeterControl("PM", {{"ctType", "2"}}));
    EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingXmlPath()) == before_);
    EXPECT_EQ(LogCount("E", "not exists deviceList/pulseElectricityMeterList"), 1u);
}

TEST_F(SystemSettingEditTest, ApplyXmlNode) {
    Install(Options());
    PlantOptions incoming = Options();
    // Applying uses the incoming settings, so with cooperation off in them no upload is expected,
    // although the installed plant would allow one.
    incoming.cooperation = false;
    std::string text = PlantFile(incoming);
    ReplaceOnce(text, "<facilityCertifiedCapacity>59.4", "<facilityCertifiedCapacity>80");

    // Not applied: only refreshed, nothing written.
    EXPECT_TRUE(Manager()->ApplyXmlNode(XmlNode::ParseString(text), true, false));
    EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingXmlPath()) == before_);

    EXPECT_TRUE(Manager()->ApplyXmlNode(XmlNode::ParseString(text), true, true));
    EXPECT_EQ(FileValue("general/facilityCertifiedCapacity"), "80");
    EXPECT_EQ(Manager()->GetFacilityCertifiedCapacity(), "80");
    std::unique_ptr<XmlNode> file = XmlNode::ParseFile(FileUtil::GetSystemSettingXmlPath());
    ASSERT_TRUE(file);
    // Serial and stamp come from the board and the clock, not from the incoming tree, so settings
    // made elsewhere cannot change the logger's identity.
    EXPECT_EQ(file->GetAttribute("serial"), "SER-1");
    EXPECT_EQ(file->GetAttribute("timestamp"), "20240506070809");
    EXPECT_EQ(cloud_.RequestCount(), 0u);

    // A tree that could not be parsed arrives as null and is refused rather than applied.
    EXPECT_FALSE(Manager()->ApplyXmlNode(nullptr, true, true));
}

TEST_F(SystemSettingEditTest, ApplyXmlNodeRefusesAServerThatIsNoWebServer) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"serverUrl", "ftp://127.0.0.1/x"},
        {"serverUrl", "127.0.0.1"},
        {"outputScheduleInformationServerUrl", "file:///etc/passwd"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.second);
        Install(Options());
        PlantOptions incoming = Options();
        // serverUrl exists in the sample and is replaced there, while the schedule server's
        // address is added as a new element in general.
        if (test.first == "serverUrl") {
            incoming.server_url = test.second;
        } else {
            incoming.general_extra = "<" + test.first + ">" + test.second + "</" + test.first + ">";
        }
        EXPECT_FALSE(Manager()->ApplyXmlNode(XmlNode::ParseString(PlantFile(incoming)), true, true));
        EXPECT_TRUE(StateOf(FileUtil::GetSystemSettingXmlPath()) == before_);
        // The refusal covers the whole tree, so the model keeps the test cloud's address, and the
        // file above was not even rewritten.
        EXPECT_EQ(ModelValue("general/serverUrl"), cloud_.Url());
    }
    EXPECT_EQ(CountContaining(log_->Lines(), "settings refused general/"), cases.size());
}

}  // namespace
}  // namespace orvf
