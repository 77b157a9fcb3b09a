// The daemon's manager on its own, under a temporary root: start-up without
// and with plant settings, the power work the signal entries drive, logging
// start and stop by commands around a power failure, the start-up files,
// the post-cloud-cooperation script, the clock test, the request channel,
// the contact-input status timer and the end of the waits for peers at a
// stop.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <Poco/DateTime.h>
#include <Poco/Timestamp.h>

#include <atomic>
#include <future>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PvocdSimulator.h"
#include "control/OutputControlManager.h"
#include "core/ErrorDataResendingManager.h"
#include "core/ErrorManager.h"
#include "core/LoggerManager.h"
#include "core/LoggingManager.h"
#include "database/ContactInputStatusDatabase.h"
#include "echonet/ScriptedEchonetTransport.h"
#include "database/StatusLogDataBase.h"
#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/Request.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "foundation/ProcessRunner.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "support/ZoneGuard.h"
#include "upload/DeviceSettingXmlSyncManager.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"
#include "upload/SummaryManager.h"
#include "upload/ZelSettingXmlManager.h"

namespace orvf {
namespace {

using std::chrono::milliseconds;

// Start-up of a sanitizer build and one power work (it waits for the next
// 500 ms pass) stay well below this.
constexpr milliseconds kWorkTimeout{10000};
// Generous for a loaded machine: a stop request ends Start in a few ms.
constexpr milliseconds kStopTimeout{10000};

const std::string kSettingsFolder = "/usr/local/etc/marulahome/SettingsXML";
const std::string kDeviceXmlFolder = "/usr/local/etc/marulahome/DeviceXML";

std::string Sample(const std::string& name) {
    return StringUtil::ReadFile(std::string(ORVF_SOURCE_DIR) + "/samples/" + name);
}

// Whether the messages occur in the text in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& messages) {
    std::size_t from = 0;
    for (const std::string& message : messages) {
        const auto at = text.find(message, from);
        if (at == std::string::npos) {
            return ::testing::AssertionFailure() << "\"" << message << "\" missing (in order) in:\n" << text;
        }
        from = at + message.size();
    }
    return ::testing::AssertionSuccess();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A fresh root with its own manager: the daemon settings let every level
// through, and the self-stop of a failed settings load only raises the stop
// request, as the real signal would.
class ManagerScope {
public:
    ManagerScope() {
        TestRoot::ResetSingletons();
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        LoggerManager::SetKillHandlerForTest([this] {
            ++kill_calls_;
            LoggerManager::NotifyKillRequest();
        });
    }
    ~ManagerScope() {
        if (manager_ != nullptr && !stopped_) manager_->Stop();
        LoggerManager::SetKillHandlerForTest({});
        TestRoot::ResetSingletons();
        Clock::Reset();
    }
    ManagerScope(const ManagerScope&) = delete;
    ManagerScope& operator=(const ManagerScope&) = delete;

    const TestRoot& Root() const { return root_; }

    void InstallSample(const std::string& system_setting = Sample("SystemSetting.xml")) {
        root_.WriteFile(kSettingsFolder + "/SystemSetting.xml", system_setting);
        // The HTTP server on a free port: tests running side by side never
        // collide on the fixed one.
        std::string logger_setting = Sample("LoggerSetting.xml");
        logger_setting.insert(logger_setting.rfind("</LoggerSetting>"),
                              "<LocalHttpServerTestPort>0</LocalHttpServerTestPort>\n");
        root_.WriteFile(kSettingsFolder + "/LoggerSetting.xml", logger_setting);
        // The definitions the sample plant's devices name, as the sample
        // run installs them: without them its devices are not polled.
        for (const char* name : {"KestrelWorks_KW-PCS10.xml", "HarborMetering_HM-300.xml", "LumenSensing_LS-30M.xml",
                                 "KestrelWorks_KW-PCS50T.xml"}) {
            root_.WriteFile(kDeviceXmlFolder + "/" + name, Sample(std::string("DeviceXML/") + name));
        }
        TestRoot::ResetSingletons();
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
    }

    LoggerManager* Manager() {
        if (manager_ == nullptr) manager_ = LoggerManager::GetInstance();
        return manager_;
    }

    // Stops the manager (closing the logs) and answers Logger.log.
    std::string StopAndReadLog() {
        Manager()->Stop();
        stopped_ = true;
        return root_.ReadFile(FileUtil::GetInstance()->GetLoggerLogPath());
    }

    int KillCalls() const { return kill_calls_; }

private:
    TestRoot root_;
    // The sample plant's ECHONET Lite channel searches a network of its own
    // where nobody answers, not the machine's.
    std::shared_ptr<test::ScriptedNetwork> echonet_network_ = std::make_shared<test::ScriptedNetwork>();
    test::ScriptedNetwork::Installed echonet_installed_{echonet_network_};
    LoggerManager* manager_ = nullptr;
    bool stopped_ = false;
    std::atomic<int> kill_calls_{0};
};

// LoggerManager::Start on a thread of its own, as the main thread runs it.
class StartThread {
public:
    explicit StartThread(LoggerManager* manager)
        : thread_([this, manager] {
              manager->Start();
              returned_ = true;
          }) {}
    ~StartThread() {
        if (thread_.joinable()) {
            LoggerManager::NotifyKillRequest();
            thread_.join();
        }
    }
    bool Returned() const { return returned_; }
    // Asks for the stop and answers whether Start returned within the bound.
    bool Kill() {
        LoggerManager::NotifyKillRequest();
        const bool returned = WaitFor([this] { return Returned(); }, kStopTimeout);
        if (returned) thread_.join();
        return returned;
    }

private:
    std::atomic<bool> returned_{false};
    std::thread thread_;
};

TEST(LoggerManagerTest, WithoutPlantSettingsStartStopsAfterTheFailure) {
    ManagerScope scope;
    LoggerManager* manager = scope.Manager();
    manager->Start();
    EXPECT_EQ(1, scope.KillCalls());
    EXPECT_FALSE(manager->IsLogging());
    EXPECT_TRUE(manager->IsFirstLogging());
    // A second start does nothing.
    manager->Start();

    const std::string log = scope.StopAndReadLog();
    EXPECT_TRUE(InOrder(log, {"Start AppVer:", "Load SystemSetting.xml", "Start: Load SystemSetting.xml fail.",
                              "logger kill request", "Stop AppVer:", "StopLogging", "already StopLogging", "Kill"}));
    for (const char* message : {"StartServer", "StartWdog", "Start OCtl Srv", "Load ZelSetting.xml", "KillServer",
                                "StopWdog", "Kill OCtl Srv"}) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(Contains(log, message));
    }
    EXPECT_EQ(1u, Count(log, "Start AppVer:"));
}

TEST(LoggerManagerTest, AStopRequestBeforeStartIsNotLost) {
    ManagerScope scope;
    scope.InstallSample();
    ScopedRecordingProcessRunner runner;
    LoggerManager::NotifyKillRequest();
    scope.Manager()->Start();
    EXPECT_FALSE(scope.Manager()->IsLogging());
    EXPECT_EQ(0u, runner->CallCount());

    const std::string log = scope.StopAndReadLog();
    EXPECT_TRUE(InOrder(log, {"Start AppVer:", "logger kill request", "Stop AppVer:", "Kill"}));
    EXPECT_FALSE(Contains(log, "Load SystemSetting.xml"));
}

// A board tool that hangs: the stop request during start-up ends it and
// Start returns within a second or two, not at the tool's time-out.
TEST(LoggerManagerTest, AStopRequestDuringStartUpEndsTheRunningProgram) {
    ManagerScope scope;
    scope.InstallSample();
    const std::string marker = scope.Root().PathOf("/tool-started");
    const std::string tool = "/usr/local/bin/substratecode-generator";
    scope.Root().WriteFile(tool, "#!/bin/sh\necho x >> \"" + marker + "\"\nexec sleep 1000\n");
    ASSERT_EQ(::chmod(scope.Root().PathOf(tool).c_str(), 0755), 0);

    StartThread start(scope.Manager());
    ASSERT_TRUE(WaitFor([&] { return scope.Root().Exists("/tool-started"); }, kWorkTimeout));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(start.Kill());
    const auto took = std::chrono::steady_clock::now() - asked;
    // SIGTERM ends the tool at once; the kill grace is the outer bound.
    EXPECT_LT(took, ProcessRunner::kKillGrace + std::chrono::seconds(3));
    // The start ran it once and no other program after the stop.
    EXPECT_EQ(scope.Root().ReadFile("/tool-started"), "x\n");
    EXPECT_FALSE(scope.Manager()->IsLogging());
    EXPECT_FALSE(ProcessRunner::AreProgramsEnding()) << "the stop's own programs run normally";
}

TEST(LoggerManagerTest, PowerWorkFollowsTheSignalsAndCommandsKeepTheirSayOnLogging) {
    ManagerScope scope;
    scope.InstallSample();
    ScopedRecordingProcessRunner runner;
    LoggerManager* manager = scope.Manager();
    LoggingManager* logging = LoggingManager::GetInstance();
    SummaryManager* summary = SummaryManager::GetInstance();
    ErrorDataResendingManager* resending = ErrorDataResendingManager::GetInstance();
    FileUtil* files = FileUtil::GetInstance();

    StartThread start(manager);
    const std::string watchdog_file = FileUtil::Rooted("/mnt/system/check/orvl");
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& call : runner->Calls()) {
                if (call.argv == std::vector<std::string>{"/usr/bin/touch", "--", watchdog_file}) {
                    // The start-up's logging start has ended, not only begun.
                    return manager->IsLogging() && !manager->IsFirstLogging();
                }
            }
            return false;
        },
        kWorkTimeout));
    EXPECT_FALSE(manager->IsFirstLogging());
    EXPECT_TRUE(logging->IsLogging());
    EXPECT_TRUE(summary->IsRunning());
    EXPECT_TRUE(resending->IsRunning());

    // Failure: the logging manager and the summary cycle stop, writes go off;
    // the logging flag and the resending stay.
    LoggerManager::NotifyOutage();
    ASSERT_TRUE(WaitFor([&] { return manager->IsPowerOff(); }, kWorkTimeout));
    EXPECT_FALSE(logging->IsLogging());
    EXPECT_FALSE(summary->IsRunning());
    EXPECT_FALSE(files->IsLogWriteEnable());
    EXPECT_FALSE(files->IsDbWriteEnable());
    EXPECT_TRUE(manager->IsLogging());
    EXPECT_TRUE(resending->IsRunning());

    // Return: everything back.
    LoggerManager::NotifyOutageRecovery();
    ASSERT_TRUE(WaitFor([&] { return !manager->IsPowerOff(); }, kWorkTimeout));
    EXPECT_TRUE(logging->IsLogging());
    EXPECT_TRUE(summary->IsRunning());
    EXPECT_TRUE(files->IsLogWriteEnable());
    EXPECT_TRUE(files->IsDbWriteEnable());

    // Logging stopped by a command stays stopped across a power cycle.
    manager->StopLogging();
    EXPECT_FALSE(logging->IsLogging());
    EXPECT_FALSE(resending->IsRunning());
    LoggerManager::NotifyOutage();
    ASSERT_TRUE(WaitFor([&] { return manager->IsPowerOff(); }, kWorkTimeout));
    LoggerManager::NotifyOutageRecovery();
    ASSERT_TRUE(WaitFor([&] { return !manager->IsPowerOff(); }, kWorkTimeout));
    EXPECT_FALSE(manager->IsLogging());
    EXPECT_FALSE(logging->IsLogging());
    EXPECT_FALSE(summary->IsRunning());
    EXPECT_TRUE(files->IsLogWriteEnable());

    // Logging started by a command while the power is off waits for the return.
    LoggerManager::NotifyOutage();
    ASSERT_TRUE(WaitFor([&] { return manager->IsPowerOff(); }, kWorkTimeout));
    manager->StartLogging();
    EXPECT_TRUE(manager->IsLogging());
    EXPECT_TRUE(resending->IsRunning());
    EXPECT_FALSE(logging->IsLogging());
    EXPECT_FALSE(summary->IsRunning());
    LoggerManager::NotifyOutageRecovery();
    ASSERT_TRUE(WaitFor([&] { return !manager->IsPowerOff() && logging->IsLogging(); }, kWorkTimeout));
    EXPECT_TRUE(summary->IsRunning());

    ASSERT_TRUE(start.Kill());
    const std::string log = scope.StopAndReadLog();
    EXPECT_FALSE(logging->IsLogging());
    EXPECT_FALSE(resending->IsRunning());
    EXPECT_TRUE(InOrder(log, {"Start AppVer:", "Load SystemSetting.xml", "Load ZelSetting.xml", "Chk is N start.",
                              "Del DB after specified period.", "StartServer", "Start OCtl Srv", "StartWdog",
                              "StartLogging. Summ interval [", "NotifyOutage", "PowerOffStateWork", "[0-ON-DOWN]",
                              "PowerOnStateWork", "[0-OFF-DOWN]", "StartLogging. Summ interval [",
                              "PowerOnStateWork end", "logger kill request", "Stop AppVer:", "KillServer",
                              "StopLogging", "StopWdog", "Kill OCtl Srv", "Kill"}));
    // Every start of logging polls the sample plant's devices.
    EXPECT_TRUE(Contains(log, "LgInfDev Load [0101] [KestrelWorks_KW-PCS10] [PCS-1]")) << log;
    EXPECT_TRUE(Contains(log, "LgInfDev Load [0102] [HarborMetering_HM-300] [MET-1]")) << log;
    EXPECT_TRUE(Contains(log, "LgInfDev Load [0103] [LumenSensing_LS-30M] [SNS-1]")) << log;
    EXPECT_TRUE(Contains(log, "LgInfDev Load [0201] [KestrelWorks_KW-PCS50T] [PCS-2]")) << log;
    EXPECT_FALSE(Contains(log, "[E] LgInfDev")) << log;
    // Lines of the power-off work after log writing went off reach no file.
    EXPECT_FALSE(Contains(log, "PowerOffStateWork end"));
    EXPECT_FALSE(Contains(log, "summary database backup"));
}

// A logging command that comes in after the stop request (the command
// server still runs until the shutdown stops it) starts and stops nothing.
// The outage row is written before database writes go off and the return
// row after they are back on, so both reach the status log.
TEST(LoggerManagerTest, PowerFailureAndReturnAreBothInTheStatusLog) {
    ManagerScope scope;
    scope.InstallSample();
    ScopedRecordingProcessRunner runner;
    LoggerManager* manager = scope.Manager();
    StartThread start(manager);
    ASSERT_TRUE(WaitFor([&] { return manager->IsLogging() && !manager->IsFirstLogging(); }, kWorkTimeout));

    LoggerManager::NotifyOutage();
    ASSERT_TRUE(WaitFor([&] { return manager->IsPowerOff(); }, kWorkTimeout));
    LoggerManager::NotifyOutageRecovery();
    ASSERT_TRUE(WaitFor([&] { return !manager->IsPowerOff(); }, kWorkTimeout));

    const std::unique_ptr<TimeStamp> now = TimeStamp::Now();
    const std::vector<StatusLogData> rows = StatusLogDataBase::GetInstance()->GetStLogPowerOffLatestDate(
        *TimeStamp::DayStart(*now, -1), *TimeStamp::PlusMinutes(*now, 1));
    std::vector<std::string> texts;
    for (const StatusLogData& row : rows) texts.push_back(row.errorLevel + ":" + row.physicalId + ":" + row.errorDetail);
    EXPECT_EQ(texts, (std::vector<std::string>{"3:0:ON-DOWN", "3:0:OFF-DOWN"}));
    ASSERT_TRUE(start.Kill());
}

TEST(LoggerManagerTest, LoggingCommandsAreRefusedOnceTheStopIsRequested) {
    ManagerScope scope;
    scope.InstallSample();
    ScopedRecordingProcessRunner runner;
    LoggerManager* manager = scope.Manager();
    LoggingManager* logging = LoggingManager::GetInstance();
    StartThread start(manager);
    ASSERT_TRUE(WaitFor([&] { return manager->IsLogging() && !manager->IsFirstLogging(); }, kWorkTimeout));
    ASSERT_TRUE(start.Kill());

    manager->StopLogging();
    EXPECT_TRUE(manager->IsLogging());
    EXPECT_TRUE(logging->IsLogging());
    manager->Stop();
    EXPECT_FALSE(logging->IsLogging());
    manager->StartLogging();
    EXPECT_FALSE(manager->IsLogging());
    EXPECT_FALSE(logging->IsLogging());

    const std::string log = scope.StopAndReadLog();
    EXPECT_EQ(1u, Count(log, "StopLogging refused: the logger is stopping.")) << log;
    EXPECT_TRUE(InOrder(log, {"StopLogging refused: the logger is stopping.", "Stop AppVer:", "StopLogging"}));
}

TEST(LoggerManagerTest, StopEndsThePowerOutageHistoryThreadWaitingForTheClock) {
    ManagerScope scope;
    scope.InstallSample();
    ScopedRecordingProcessRunner runner;
    // Before LoggerDefaultTime: the history thread waits in steps of 10 s.
    Clock::Set(Poco::Timestamp::fromEpochTime(1500000000));
    LoggerManager* manager = scope.Manager();
    ASSERT_FALSE(manager->IsValidTime());

    StartThread start(manager);
    ASSERT_TRUE(WaitFor([&] { return manager->IsLogging() && !manager->IsFirstLogging(); }, kWorkTimeout));
    ASSERT_TRUE(start.Kill());
    const auto began = std::chrono::steady_clock::now();
    manager->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, kStopTimeout);
}

// A stop ends every wait for a peer that answers nothing, at once rather
// than at the peers' time-outs: a send waiting for the cloud and an exchange
// with pvocd. Neither peer hears anything after the stop.
TEST(LoggerManagerTest, StopEndsTheWaitsForACloudAndAPvocdThatAnswerNothing) {
    ManagerScope scope;
    LoggerManager* manager = scope.Manager();
    TestCloudServer cloud;
    cloud.Start();
    TestCloudServer::Reply held;
    held.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
    held.held = true;
    cloud.SetDefaultReply(held);
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
        XmlNode::ParseString("<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general><serverUrl>" +
                             cloud.Url() + "</serverUrl><cloudCooperation>1</cloudCooperation></general></logger>")));
    // Time-outs far beyond the bound below: only the stop can end the waits.
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "120"));
    const std::string pvocd_socket =
        FileUtil::Rooted(LoggerSettingXmlManager::GetInstance()->GetOutputControlSocketPath());
    FileUtil::CreateDirectory(FileUtil::GetParentPath(pvocd_socket), true);
    pvocd_sim::PvocdSimulator::Options options;
    options.socket_path = pvocd_socket;
    pvocd_sim::PvocdSimulator pvocd(options);
    pvocd.SetFault(pvocd_sim::PvocdSimulator::Fault::kNoAnswerHold);
    ASSERT_TRUE(pvocd.Start());

    auto cloud_wait = std::async(std::launch::async, [] {
        ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendGetDeviceConfigList();
        return ServerSendManager::WaitResult(future);
    });
    auto pvocd_wait = std::async(std::launch::async, [] {
        return OutputControlManager::GetInstance()->UpdateOutputControlSchedule() == nullptr;
    });
    ASSERT_TRUE(cloud.WaitForRequests(1, kWorkTimeout));
    ASSERT_TRUE(pvocd.WaitForRequests(1, kWorkTimeout));

    const auto asked = std::chrono::steady_clock::now();
    manager->Stop();
    ASSERT_EQ(std::future_status::ready, cloud_wait.wait_for(kStopTimeout));
    ASSERT_EQ(std::future_status::ready, pvocd_wait.wait_for(kStopTimeout));
    // At once, not at the 120 s and 30 s time-outs; bounded generously.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    const ServerSendManager::ResultPtr result = cloud_wait.get();
    ASSERT_NE(nullptr, result);
    EXPECT_FALSE(result->IsSuccess());
    EXPECT_EQ(SendRequestResult::kCodeNotRun, result->GetCode());
    EXPECT_TRUE(pvocd_wait.get()) << "the exchange with pvocd answered";

    // Later ones fail at once, and nothing reaches either peer.
    ServerSendManager::ResultFuture late = ServerSendManager::GetInstance()->SendGetDeviceConfigList();
    EXPECT_FALSE(ServerSendManager::WaitResult(late)->IsSuccess());
    EXPECT_EQ(nullptr, OutputControlManager::GetInstance()->UpdateOutputControlSchedule());
    EXPECT_EQ(1u, cloud.RequestCount());
    EXPECT_EQ(1u, pvocd.RequestCount());
    pvocd.Release();
    pvocd.Stop();
}

TEST(LoggerManagerTest, ValidTimeFollowsLoggerDefaultTime) {
    struct Row {
        std::string setting;
        Poco::DateTime now;
        bool valid;
    };
    const std::vector<Row> rows = {
        {"20200101000000", Poco::DateTime(2019, 12, 31, 23, 59, 59), false},
        {"20200101000000", Poco::DateTime(2020, 1, 1, 0, 0, 0), true},
        {"2021-06-01 12:00:00", Poco::DateTime(2021, 6, 1, 11, 59, 59), false},
        {"2021-06-01 12:00:00", Poco::DateTime(2021, 6, 1, 12, 0, 0), true},
        {"2021-06-01 12:00:00", Poco::DateTime(2030, 1, 1, 0, 0, 0), true},
    };
    ManagerScope scope;
    LoggerManager* manager = scope.Manager();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting + " at " + std::to_string(row.now.year()));
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("LoggerDefaultTime", row.setting));
        Clock::Set(row.now.timestamp());
        EXPECT_EQ(row.valid, manager->IsValidTime());
    }
}

TEST(LoggerManagerTest, BootStatusFilesAreReportedAndRemoved) {
    struct Row {
        std::string name;
        std::optional<std::string> boot;
        std::optional<std::string> update_failed;
        std::vector<std::string> messages;
        std::vector<std::string> absent;
        bool boot_remains;
        bool update_failed_remains;
    };
    const std::string kUpdateDone = "Detect rstart after ud.";
    const std::string kUpdateFailed = "Detect logger ud fail.";
    const std::string kNoFailFile = "Fatal: ud_fail file not exist.";
    const std::string kBadFailFile = "Fatal: Invalid format fail_status";
    const std::vector<Row> rows = {
        {"no boot file", std::nullopt, std::nullopt, {}, {kUpdateDone, kUpdateFailed, kNoFailFile}, false, false},
        {"restart after update", "update\n1.2.3\n", std::nullopt, {kUpdateDone}, {kUpdateFailed}, false, false},
        {"update with CRLF", "update\r\n1.2.3\r\n", std::nullopt, {kUpdateDone}, {}, false, false},
        {"other restart", "restart\n1.2.3\n", std::nullopt, {}, {kUpdateDone, kUpdateFailed}, false, false},
        {"failed update", "update\n", "E1024\ndisk full\n", {kUpdateFailed}, {kUpdateDone, kBadFailFile}, false, false},
        {"failed update, one line", "x", "E1024", {kUpdateFailed}, {kBadFailFile}, false, false},
        {"no update-failed file", "update\n", std::nullopt, {kNoFailFile}, {kUpdateFailed}, false, false},
        {"empty update-failed file", "", "  \n", {kUpdateFailed, kBadFailFile}, {kUpdateDone}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerScope scope;
        LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
        const std::string boot_path = FileUtil::Rooted(settings->GetLoggerBootStatusFilePath());
        const std::string failed_path = FileUtil::Rooted(settings->GetIsUpdateFailedFilePath());
        if (row.boot) scope.Root().WriteFile(boot_path, *row.boot);
        if (row.update_failed) scope.Root().WriteFile(failed_path, *row.update_failed);

        scope.Manager()->CheckBootStatus();
        EXPECT_EQ(row.boot_remains, FileUtil::Exists(boot_path));
        EXPECT_EQ(row.update_failed_remains, FileUtil::Exists(failed_path));
        const std::string log = scope.StopAndReadLog();
        EXPECT_TRUE(Contains(log, "Chk is N start."));
        for (const std::string& message : row.messages) EXPECT_TRUE(Contains(log, message)) << message;
        for (const std::string& message : row.absent) EXPECT_FALSE(Contains(log, message)) << message;
    }
}

TEST(LoggerManagerTest, FirstLoadSettingsFileIsAppliedAndRemoved) {
    const std::string kRead = "Fail to read the file to be read at the initial startup. [";
    const std::string kFormat = "Fail to read the file to be read at the initial startup. Format err. [";
    // The sample plant without cloud cooperation, and with cooperation but
    // not yet registered (no loggerId, no plantId).
    const auto with = [](std::string text, const std::string& cooperation, const std::string& ids) {
        const std::string open = "<cloudCooperation>";
        const auto at = text.find(open);
        if (at != std::string::npos) text.replace(at + open.size(), 1, cooperation);
        const auto from = text.find(" loggerId=\"");
        const auto to = text.find(" planeName=\"", from);
        if (from != std::string::npos && to != std::string::npos) text.replace(from, to - from, ids);
        return text;
    };
    const std::string local_sample = with(Sample("SystemSetting.xml"), "0", " loggerId=\"\" plantId=\"\"");
    const std::string cloud_sample = with(Sample("SystemSetting.xml"), "1", " loggerId=\"\" plantId=\"\"");
    struct Row {
        std::string name;
        std::string content;
        bool becomes_settings;
        std::vector<std::string> messages;
        std::vector<std::string> absent;
    };
    const std::vector<Row> rows = {
        {"sample plant", local_sample, true,
         {"Load first SystemSetting.xml start.", "Load first SystemSetting.xml Success.",
          "Ud SystemSetting.xml Succes.", "Del first load SystemSetting.xml Success."},
         {kRead, kFormat, "Snd SystemSetting.xml to cloud."}},
        {"not XML", "<logger><general>", false,
         {"Load first SystemSetting.xml start.", kRead, "Load first SystemSetting.xml Success.", kFormat,
          "Ud SystemSetting.xml Succes.", "Del first load SystemSetting.xml Success."},
         {"Snd SystemSetting.xml to cloud."}},
        {"cloud registration needed", cloud_sample, true,
         {"Ud SystemSetting.xml Succes.", "Snd SystemSetting.xml to cloud.",
          "Could not send SystemSetting.xml to the cloud.", "Del first load SystemSetting.xml Success."},
         {kFormat, "Snd SystemSetting.xml to cloud Success."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerScope scope;
        ScopedRecordingProcessRunner runner;
        const std::string path =
            FileUtil::Rooted(LoggerSettingXmlManager::GetInstance()->GetFirstLoadSystemSettingXmlPath());
        scope.Root().WriteFile(path, row.content);

        EXPECT_TRUE(scope.Manager()->LoadFirstSystemSettingXml());
        EXPECT_FALSE(FileUtil::Exists(path));
        EXPECT_EQ(row.becomes_settings, FileUtil::Exists(FileUtil::GetSystemSettingXmlPath()));
        // The script follows only a successful send.
        const std::string script =
            FileUtil::Rooted(LoggerSettingXmlManager::GetInstance()->GetPostCloudCooperationScriptPath());
        for (const auto& call : runner->Calls()) EXPECT_NE(script, call.argv.front());

        const std::string log = scope.StopAndReadLog();
        EXPECT_TRUE(InOrder(log, row.messages));
        for (const std::string& message : row.absent) EXPECT_FALSE(Contains(log, message)) << message;
    }

    ManagerScope scope;
    EXPECT_FALSE(scope.Manager()->LoadFirstSystemSettingXml());
    EXPECT_FALSE(Contains(scope.StopAndReadLog(), "Load first SystemSetting.xml start."));
}

TEST(LoggerManagerTest, PostCloudCooperationScriptRunsUntilItSucceedsAtMostThreeTimes) {
    struct Row {
        std::string name;
        std::vector<ProcessResult> results;
        std::vector<std::string> statuses;
    };
    const std::vector<Row> rows = {
        {"first run succeeds", {RecordingProcessRunner::Exited(0)}, {"0"}},
        {"second run succeeds", {RecordingProcessRunner::Exited(1), RecordingProcessRunner::Exited(0)}, {"1", "0"}},
        {"never succeeds",
         {RecordingProcessRunner::Exited(2), RecordingProcessRunner::Exited(3), RecordingProcessRunner::Exited(4),
          RecordingProcessRunner::Exited(0)},
         {"2", "3", "4"}},
        {"cannot be started",
         {RecordingProcessRunner::NotStarted(), RecordingProcessRunner::NotStarted(),
          RecordingProcessRunner::NotStarted()},
         {"-1", "-1", "-1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerScope scope;
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("PostCloudCooperationScriptPath",
                                                                     "/usr/local/talscripts/link; rm -rf x.sh"));
        const std::string script = FileUtil::Rooted("/usr/local/talscripts/link; rm -rf x.sh");
        ScopedRecordingProcessRunner runner;
        for (const ProcessResult& result : row.results) runner->QueueResult(result);

        scope.Manager()->RunPostCloudCooperationScript();
        const auto calls = runner->Calls();
        ASSERT_EQ(row.statuses.size(), calls.size());
        // One argument: the path itself, never handed to a shell.
        for (const auto& call : calls) EXPECT_EQ(std::vector<std::string>{script}, call.argv);

        const std::string log = scope.StopAndReadLog();
        std::vector<std::string> messages;
        for (const std::string& status : row.statuses) {
            messages.push_back("Post cloud cooperation script [" + script + "] rt[" + status + "]");
        }
        EXPECT_TRUE(InOrder(log, messages));
        EXPECT_EQ(row.statuses.size(), Count(log, "Post cloud cooperation script ["));
    }

    // Not set: nothing runs.
    ManagerScope scope;
    scope.Root().WriteFile(FileUtil::GetLoggerSettingXmlPath(),
                           "<LoggerSetting><LogLevel>0</LogLevel>"
                           "<PostCloudCooperationScriptPath></PostCloudCooperationScriptPath></LoggerSetting>");
    TestRoot::ResetSingletons();
    ScopedRecordingProcessRunner runner;
    scope.Manager()->RunPostCloudCooperationScript();
    EXPECT_EQ(0u, runner->CallCount());
    EXPECT_TRUE(Contains(scope.StopAndReadLog(), "Post cloud cooperation script is not set."));
}

// Records the order and the thread of its run.
class RecordingRequest : public Request {
public:
    struct Record {
        std::mutex mutex;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
    };
    RecordingRequest(std::shared_ptr<Record> record, int number) : record_(std::move(record)), number_(number) {}
    void Execute() override {
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->order.push_back(number_);
        record_->threads.push_back(std::this_thread::get_id());
    }

private:
    std::shared_ptr<Record> record_;
    int number_;
};

TEST(LoggerManagerTest, RequestsRunInPostingOrderOnOneWorker) {
    ManagerScope scope;
    LoggerManager* manager = scope.Manager();
    auto record = std::make_shared<RecordingRequest::Record>();
    const int kCount = 50;
    std::vector<int> expected;
    for (int i = 0; i < kCount; ++i) {
        manager->PushRequest(new RecordingRequest(record, i));
        expected.push_back(i);
    }
    manager->PushRequest(nullptr);
    ASSERT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(record->mutex);
            return record->order.size() == static_cast<std::size_t>(kCount);
        },
        kWorkTimeout));
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        EXPECT_EQ(expected, record->order);
        for (const auto& id : record->threads) {
            EXPECT_EQ(record->threads.front(), id);
            EXPECT_NE(std::this_thread::get_id(), id);
        }
    }

    // After shutdown a request is released without running.
    scope.StopAndReadLog();
    manager->PushRequest(new RecordingRequest(record, kCount));
    std::lock_guard<std::mutex> lock(record->mutex);
    EXPECT_EQ(static_cast<std::size_t>(kCount), record->order.size());
}

// The contact-input status is loaded when logging starts and emptied by the
// status timer (every 30 s) once the local date has changed.
TEST(LoggerManagerTest, ContactInputStatusIsClearedAtTheChangeOfTheLocalDate) {
    ZoneGuard zone("JST-9");
    ManagerScope scope;
    scope.InstallSample();
    // The timer's 30 s period shortened: the tick that sees the new date
    // comes soon after the clock is set.
    LoggerManager::SetContactInputIntervalForTest(200);
    ScopedRecordingProcessRunner runner;
    // 23:59:40 local time.
    Clock::Set(TimeStamp::ParseDateTime("2024-05-01 14:59:40")->GetTimestamp());
    LoggerManager* manager = scope.Manager();
    ContactInputStatusDatabase* status = ContactInputStatusDatabase::GetInstance();
    StartThread start(manager);
    ASSERT_TRUE(WaitFor([&] { return manager->IsLogging() && status->GetStatusDataList().size() == 9u; },
                        kWorkTimeout));
    ASSERT_TRUE(status->UpdateInfo(2, std::shared_ptr<TimeStamp>(TimeStamp::Now()), true));
    ASSERT_EQ(status->GetStatusDataList()[1]->di_available, "1");

    // 00:00:05 local time of the next date; ticks before it kept the value.
    Clock::Set(TimeStamp::ParseDateTime("2024-05-01 15:00:05")->GetTimestamp());
    EXPECT_TRUE(WaitFor([&] { return status->GetStatusDataList()[1]->di_available.empty(); }, milliseconds(90000)));
    EXPECT_EQ(status->GetStatusDataList().size(), 9u);
    ASSERT_TRUE(start.Kill());
}

}  // namespace
}  // namespace orvf
