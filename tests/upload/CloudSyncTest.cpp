// The settings upload, the version report and the device-file download of
// the cloud-sync controller, and the device-file sync thread, against the
// test cloud on loopback: what goes out, what a refusal or a server that
// stalls does, which files are uploaded, and when the thread runs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "devicedef/DeviceOperationFactory.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "foundation/XmlNode.h"
#include "support/LogCapture.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "upload/CloudSyncController.h"
#include "upload/DeviceSettingXmlSyncManager.h"
#include "upload/NamespaceWellFormed.h"
#include "upload/ServerSendManager.h"

namespace orvf {
namespace {

using namespace std::chrono_literals;

const std::string kPcs = "KestrelWorks_KW-PCS10.xml";   // Version 3
const std::string kMeter = "HarborMetering_HM-300.xml";  // Version 1
const std::string kSensor = "LumenSensing_LS-20.xml";    // Version 1
const std::string kPassword = "Pw-5c1d-secret";

std::string TestData(const std::string& name) {
    return StringUtil::ReadFile(std::string(ORVF_SOURCE_DIR) + "/tests/data/devicedef/" + name);
}

std::string Address(int no, const std::string& file) {
    return "<address no=\"" + std::to_string(no) + "\"><deviceId>" + std::to_string(no) +
           "</deviceId><deviceName>D" + std::to_string(no) + "</deviceName><type>PCS</type><deviceSettingFile>" +
           file + "</deviceSettingFile></address>";
}

// Plant settings with the cloud at url; ids empty when not registered yet.
// Three addresses use the three definitions (the PCS file twice).
std::string Plant(const std::string& url, bool registered = true) {
    const std::string ids = registered ? R"(loggerId="L1" plantId="P1")" : R"(loggerId="" plantId="")";
    return "<logger " + ids + R"( serial="S1"><general><serverUrl>)" + url +
           "</serverUrl><cloudCooperation>1</cloudCooperation></general>"
           R"(<channelList maxDeviceId="31"><channel no="1"><addressList>)" +
           Address(1, "KestrelWorks_KW-PCS10") + Address(2, "HarborMetering_HM-300") +
           Address(3, "LumenSensing_LS-20") + Address(4, "KestrelWorks_KW-PCS10") +
           "</addressList></channel></channelList></logger>";
}

class CloudSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        Settings()->SetValue("LogLevel", "0");
        Settings()->SetValue("CloudAccessTimeout", "5");
        Settings()->SetValue("SFTPPass", kPassword);
        cloud_.Start();
        LoadPlant(true);
        for (const std::string& name : {kPcs, kMeter, kSensor}) {
            root_->WriteFile(FileUtil::GetDeviceXmlDirPath() + "/" + name, TestData(name));
        }
        DeviceSettingXmlSyncManager::SetMinuteForTest(0ms);
    }
    void TearDown() override {
        TestRoot::ResetSingletons();
        DeviceSettingXmlSyncManager::SetMinuteForTest(60000ms);
        ServerSendManager::SetResultWaitMarginForTest(ServerSendManager::kResultWaitMargin);
        // Every document sent reads with a namespace-aware parser.
        EXPECT_TRUE(message_test::AllNamespaceWellFormed(cloud_.Requests()));
        cloud_.Stop();
        root_.reset();
    }

    static LoggerSettingXmlManager* Settings() { return LoggerSettingXmlManager::GetInstance(); }
    static DeviceSettingXmlSyncManager* Sync() { return DeviceSettingXmlSyncManager::GetInstance(); }

    void LoadPlant(bool registered) {
        const std::string text = Plant(cloud_.Url(), registered);
        root_->WriteFile(FileUtil::GetSystemSettingXmlPath(), text);
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(text)));
    }

    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        for (const auto& request : cloud_.Requests()) commands.push_back(request.command);
        return commands;
    }

    // The FileName of every "UpdateDeviceConfig" received, in order.
    std::vector<std::string> Uploads() const {
        std::vector<std::string> names;
        for (const auto& request : cloud_.Requests()) {
            if (request.command != "UpdateDeviceConfig") continue;
            const std::string key = "FileName=\"";
            const auto at = request.body.find(key);
            names.push_back(at == std::string::npos ? std::string("?")
                                                    : request.body.substr(at + key.size(),
                                                                          request.body.find('"', at + key.size()) -
                                                                              at - key.size()));
        }
        return names;
    }

    static bool Ended() { return WaitFor([] { return !Sync()->IsSyncing(); }, 30000ms); }

    // A list of (name, version) as the server answers "GetDeviceConfigList".
    void ServerList(const std::vector<std::pair<std::string, std::string>>& files) {
        std::string data;
        for (const auto& file : files) data += "<f version=\"" + file.second + "\">" + file.first + "</f>";
        TestCloudServer::Reply reply;
        reply.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS", data);
        cloud_.SetReply("GetDeviceConfigList", reply);
    }

    // What the capture's Logger.log holds beyond what the last call saw
    // (the file lives as long as the root).
    std::string NewLog(LogCapture& capture) {
        const std::string log = capture.Finish();
        const std::string fresh = log.size() >= log_seen_ ? log.substr(log_seen_) : log;
        log_seen_ = log.size();
        return fresh;
    }

    std::unique_ptr<TestRoot> root_;
    TestCloudServer cloud_;
    std::size_t log_seen_ = 0;
};

// The settings file goes out; the answer decides the result. The version
// report and the download follow only an accepted settings file, each only
// when asked for.
TEST_F(CloudSyncTest, SettingsUploadAnswersTheServersVerdict) {
    struct Case {
        const char* name;
        std::string status;
        bool download;
        bool version;
        bool result;
        std::vector<std::string> commands;
        std::size_t scripts;
    };
    const std::vector<Case> cases = {
        {"settings only", "SUCCESS", false, false, true, {"ReceiveConfig"}, 0},
        {"refused", "FAILURE", true, true, false, {"ReceiveConfig"}, 0},
        {"all of it", "SUCCESS", true, true, true, {"ReceiveConfig", "UpdateApplicationResponse"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_.ClearRequests();
        cloud_.SetDefaultStatus(c.status);
        ScopedRecordingProcessRunner runner;
        LogCapture capture;
        CloudSyncController controller;
        EXPECT_EQ(c.result, controller.Sync(c.download, c.version));
        EXPECT_EQ(c.commands, Commands());
        std::size_t scripts = 0;
        for (const auto& call : runner->Calls()) scripts += call.argv.size() > 4 && call.argv[4] == "getall" ? 1 : 0;
        EXPECT_EQ(c.scripts, scripts);
        const std::string log = NewLog(capture);
        EXPECT_EQ(c.result ? 0u : 1u, LogCapture::Count(log, "Snd SystemSetting.xml to Srv fail."));
    }
    // The file that went is the current SystemSetting.xml.
    const auto requests = cloud_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(std::string::npos, requests.front().body.find("<deviceSettingFile>LumenSensing_LS-20</deviceSettingFile>"))
        << requests.front().body;

    // Not registered yet: no version report, and no refusal of it either.
    LoadPlant(false);
    cloud_.ClearRequests();
    cloud_.SetDefaultStatus("FAILURE");
    CloudSyncController controller;
    EXPECT_TRUE(controller.SendAppVersion("2", "pkg", ""));
    EXPECT_EQ(0u, cloud_.RequestCount());
    LoadPlant(true);
    EXPECT_FALSE(controller.SendAppVersion("2", "pkg", ""));
    EXPECT_EQ((std::vector<std::string>{"UpdateApplicationResponse"}), Commands());
}

// The script fetches into a folder of its own; each file that came is put
// in place only when it reads as a definition, so a bad one leaves the old
// file. A try with a refused file counts as failed; after three the start
// goes on. The password reaches the script and no log line.
TEST_F(CloudSyncTest, DownloadedDeviceFilesReplaceTheOldOnesOnlyWhenTheyRead) {
    Settings()->SetValue("FirstUpdateSFTPDeviceXmlPath", "/remote/dev xml");
    const std::string folder = FileUtil::GetDeviceXmlDirPath();
    const std::string old_meter = root_->ReadFile(folder + "/" + kMeter);
    struct Case {
        const char* name;
        int exit_status;
        bool bad_file;
        std::size_t tries;
        bool installed;
    };
    const std::vector<Case> cases = {
        {"good files", 0, false, 1, true},
        {"a bad file among them", 0, true, 3, true},
        {"the script fails", 1, false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root_->WriteFile(folder + "/" + kMeter, old_meter);
        ::unlink((folder + "/PeerMeter_RTU.xml").c_str());
        ScopedRecordingProcessRunner runner;
        const TestRoot* root = root_.get();
        runner->SetHandler([&c, root](const std::vector<std::string>& argv) {
            const std::string into = argv.at(6);
            if (c.exit_status == 0) {
                root->WriteFile(into + "PeerMeter_RTU.xml", TestData("PeerMeter_RTU.xml"));
                root->WriteFile(into + "notes.txt", "not a definition");
                // A link must not carry a file from elsewhere in.
                EXPECT_EQ(0, ::symlink("/etc/passwd", (into + "Linked.xml").c_str()));
                root->WriteFile(into + kMeter, c.bad_file ? "<lggrdev:Devices" : TestData(kMeter));
            }
            return RecordingProcessRunner::Exited(c.exit_status);
        });
        LogCapture capture;
        CloudSyncController controller;
        EXPECT_TRUE(controller.Sync(true, false));
        const auto calls = runner->Calls();
        ASSERT_EQ(c.tries, calls.size());
        const auto& argv = calls.front().argv;
        ASSERT_EQ(7u, argv.size());
        EXPECT_EQ(kPassword, argv[3]);
        EXPECT_EQ("getall", argv[4]);
        EXPECT_EQ("/remote/dev xml", argv[5]);
        EXPECT_EQ(FileUtil::GetDeviceXmlDownloadDirPath() + "/", argv[6]);
        EXPECT_GT(calls.front().timeout, 0ms);

        EXPECT_EQ(c.installed, root_->Exists(folder + "/PeerMeter_RTU.xml"));
        EXPECT_EQ(old_meter, root_->ReadFile(folder + "/" + kMeter));
        EXPECT_FALSE(root_->Exists(folder + "/Linked.xml"));
        EXPECT_FALSE(root_->Exists(folder + "/notes.txt"));
        EXPECT_FALSE(FileUtil::Exists(FileUtil::GetDeviceXmlDownloadDirPath()));
        if (c.installed) {
            EXPECT_TRUE(DeviceOperationFactory::GetInstance()->LoadDeviceXmlFile("PeerMeter_RTU.xml"));
        }

        const std::string log = NewLog(capture);
        EXPECT_EQ(1u, LogCapture::Count(log, "Dl dev xml from srv...\n"));
        EXPECT_EQ(c.tries == 1 ? 1u : 0u, LogCapture::Count(log, "Dl dev xml from srv... SUCCESS"));
        EXPECT_EQ(c.tries == 1 ? 0u : 3u, LogCapture::Count(log, "Dl DevXml fail. [/remote/dev xml]"));
        EXPECT_EQ(0u, LogCapture::Count(capture.AllLogs(), kPassword));
    }
}

// Against the server's list: a used file the server holds in the same
// version stays; one in another version and one it lacks go up exactly once
// each (a file used by two devices is one file).
TEST_F(CloudSyncTest, OnlyFilesTheServerLacksOrHoldsInAnotherVersionGoUp) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> server;
        std::vector<std::string> uploads;  // in name order
    };
    const std::vector<Case> cases = {
        {"one at the same version", {{kPcs, "3"}, {kMeter, "0"}, {"Other.xml", "1"}}, {kMeter, kSensor}},
        {"all current", {{kPcs, "3"}, {kMeter, "1"}, {kSensor, "1"}}, {}},
        {"a later entry replaces an earlier", {{kPcs, "3"}, {kPcs, "2"}, {kMeter, "1"}, {kSensor, "1"}}, {kPcs}},
        {"none of them known", {{"Other.xml", "1"}}, {kMeter, kPcs, kSensor}},
        {"no list at all", {}, {}},
    };
    LogCapture capture_all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_.ClearRequests();
        ServerList(c.server);
        DeviceSettingXmlSyncManager::ResetInstanceForTest();
        Sync()->SyncDeviceSettingXmlWithCloud(false, false);
        ASSERT_TRUE(Ended());
        ASSERT_FALSE(Commands().empty());
        EXPECT_EQ("GetDeviceConfigList", Commands().front());
        EXPECT_EQ(c.uploads, Uploads());
    }

    EXPECT_EQ(1u, LogCapture::Count(NewLog(capture_all), "SendCommandToCloud GetDevCfgList res from cloud is Empty"));

    // A local file that does not load: skipped when the server knows it,
    // tried (and refused before sending) when it does not.
    root_->WriteFile(FileUtil::GetDeviceXmlDirPath() + "/" + kSensor, "broken");
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "known" : "unknown");
        cloud_.ClearRequests();
        ServerList(known ? std::vector<std::pair<std::string, std::string>>{{kPcs, "3"}, {kMeter, "1"}, {kSensor, "1"}}
                         : std::vector<std::pair<std::string, std::string>>{{kPcs, "3"}, {kMeter, "1"}});
        DeviceSettingXmlSyncManager::ResetInstanceForTest();
        LogCapture capture;
        Sync()->SyncDeviceSettingXmlWithCloud(true, false);
        ASSERT_TRUE(Ended());
        EXPECT_EQ((std::vector<std::string>{"GetDeviceConfigList"}), Commands());
        EXPECT_EQ(known ? 0u : 1u, LogCapture::Count(NewLog(capture), "SendCommandToCloud UdDevCfg rq fail"));
    }
}

// When a sync starts: the first request only without force, any request
// with force while none runs, a forced request during a run once more after
// it; the thread's place is given back after a refusal too.
TEST_F(CloudSyncTest, RequestsStartOneSyncAtATime) {
    ServerList({{kPcs, "3"}, {kMeter, "1"}, {kSensor, "1"}});
    const auto lists = [this] {
        std::size_t count = 0;
        for (const std::string& command : Commands()) count += command == "GetDeviceConfigList" ? 1 : 0;
        return count;
    };
    Sync()->SyncDeviceSettingXmlWithCloud(false, false);
    ASSERT_TRUE(Ended());
    Sync()->SyncDeviceSettingXmlWithCloud(false, true);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(1u, lists());
    Sync()->SyncDeviceSettingXmlWithCloud(true, false);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(2u, lists());

    // Requests while the list is with the server: without force ignored, a
    // forced one makes the thread run once more, however many came.
    TestCloudServer::Reply held;
    held.body = TestCloudServer::ResponseDocument("{id}", "FAILURE");
    held.held = true;
    cloud_.SetReply("GetDeviceConfigList", held);
    LogCapture capture;
    Sync()->SyncDeviceSettingXmlWithCloud(true, false);
    ASSERT_TRUE(cloud_.WaitForRequests(3, 30000ms));
    Sync()->SyncDeviceSettingXmlWithCloud(false, false);
    Sync()->SyncDeviceSettingXmlWithCloud(true, false);
    Sync()->SyncDeviceSettingXmlWithCloud(true, false);
    cloud_.ReleaseHeld();
    ASSERT_TRUE(cloud_.WaitForRequests(4, 30000ms));
    cloud_.ReleaseHeld();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(4u, lists());
    EXPECT_EQ(2u, LogCapture::Count(capture.Finish(), "SendCommandToCloud GetDevCfgList rq fail"));
    // The refusals gave the thread's place back.
    Sync()->SyncDeviceSettingXmlWithCloud(true, false);
    ASSERT_TRUE(cloud_.WaitForRequests(5, 30000ms));
    cloud_.ReleaseHeld();
    ASSERT_TRUE(Ended());

    // Settings not complete (no ids): the thread waits and ends, nothing sent.
    LoadPlant(false);
    cloud_.ClearRequests();
    Sync()->SyncDeviceSettingXmlWithCloud(true, false);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(0u, cloud_.RequestCount());
}

// The waits: the setting in minutes, a random 1 to n - 1; 1 waits one
// minute (there is nothing to draw from), 0 not at all; without the random
// wait one minute. Stop ends a wait at once and nothing is sent.
TEST_F(CloudSyncTest, WaitsTakeTheirMinutesAndEndAtStop) {
    for (int draw = 0; draw < 50; ++draw) {
        const std::int64_t minutes = DeviceSettingXmlSyncManager::DrawWaitMinutes(30);
        EXPECT_TRUE(minutes >= 1 && minutes <= 29) << minutes;
        EXPECT_EQ(1, DeviceSettingXmlSyncManager::DrawWaitMinutes(2));
    }
    EXPECT_EQ(1, DeviceSettingXmlSyncManager::DrawWaitMinutes(1));
    const std::int64_t longest = DeviceSettingXmlSyncManager::DrawWaitMinutes(2147483647);
    EXPECT_TRUE(longest >= 1 && longest <= DeviceSettingXmlSyncManager::kMaxWaitMinutes) << longest;

    ServerList({{kPcs, "3"}, {kMeter, "1"}, {kSensor, "1"}});
    const auto minute = 300ms;
    DeviceSettingXmlSyncManager::SetMinuteForTest(minute);
    struct Case {
        const char* setting;
        bool random_wait;
        bool waits;
    };
    for (const Case& c : {Case{"1", true, true}, Case{"0", true, false}, Case{"0", false, true}}) {
        SCOPED_TRACE(std::string(c.setting) + (c.random_wait ? " random" : " fixed"));
        ASSERT_TRUE(Settings()->SetValue("SyncDeviceSettingXmlWaitTime", c.setting));
        DeviceSettingXmlSyncManager::ResetInstanceForTest();
        cloud_.ClearRequests();
        LogCapture capture;
        const auto start = std::chrono::steady_clock::now();
        Sync()->SyncDeviceSettingXmlWithCloud(false, c.random_wait);
        ASSERT_TRUE(cloud_.WaitForRequests(1, 30000ms));
        const auto waited = cloud_.Requests().front().arrived - start;
        if (c.waits) {
            EXPECT_GE(waited, minute);
        }
        ASSERT_TRUE(Ended());
        const std::string log = NewLog(capture);
        EXPECT_EQ(c.random_wait && c.waits ? 1u : 0u, LogCapture::Count(log, "Wait [1] minutes."));
    }

    // A wait of thirty minutes ends at Stop; the thread is joined.
    DeviceSettingXmlSyncManager::SetMinuteForTest(60000ms);
    ASSERT_TRUE(Settings()->SetValue("SyncDeviceSettingXmlWaitTime", "2"));
    DeviceSettingXmlSyncManager::ResetInstanceForTest();
    cloud_.ClearRequests();
    Sync()->SyncDeviceSettingXmlWithCloud(false, true);
    EXPECT_TRUE(Sync()->IsSyncing());
    DeviceSettingXmlSyncManager::StopInstance();
    EXPECT_FALSE(Sync()->IsSyncing());
    Sync()->SyncDeviceSettingXmlWithCloud(true, false);
    EXPECT_FALSE(Sync()->IsSyncing());
    EXPECT_EQ(0u, cloud_.RequestCount());
}

// A server that takes the request and never answers holds neither the
// settings upload nor the sync thread past the send manager's bound.
TEST_F(CloudSyncTest, AStalledServerHoldsNothingPastItsDeadline) {
    ASSERT_TRUE(Settings()->SetValue("CloudAccessTimeout", "1"));
    ServerSendManager::SetResultWaitMarginForTest(200ms);
    TestCloudServer::Reply held;
    held.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS", "<f version=\"3\">" + kPcs + "</f>");
    held.held = true;
    cloud_.SetDefaultReply(held);
    LogCapture capture;

    const auto start = std::chrono::steady_clock::now();
    CloudSyncController controller;
    EXPECT_FALSE(controller.Sync(true, true));
    Sync()->SyncDeviceSettingXmlWithCloud(false, false);
    ASSERT_TRUE(Ended());
    // Two exchanges of (1 s + margin) each, five times over.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
    cloud_.ReleaseHeld();

    const std::string log = capture.Finish();
    EXPECT_EQ(1u, LogCapture::Count(log, "Snd SystemSetting.xml to Srv fail."));
    EXPECT_EQ(1u, LogCapture::Count(log, "SendCommandToCloud GetDevCfgList rq fail"));
    EXPECT_EQ((std::vector<std::string>{"ReceiveConfig", "GetDeviceConfigList"}), Commands());
}

}  // namespace
}  // namespace orvf
