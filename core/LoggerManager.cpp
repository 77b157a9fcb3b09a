#include "core/LoggerManager.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>
#include <Poco/Random.h>
#include <Poco/RunnableAdapter.h>
#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timer.h>

#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "command/LoggerLifecycleControl.h"
#include "command/LoggerServer.h"
#include "control/OutputControlAccessRequest.h"
#include "control/OutputControlManager.h"
#include "control/OutputControlServer.h"
#include "control/RS485OutputControlAdapter.h"
#include "control/SelfConsumptionControl.h"
#include "core/DaemonDeviceErrorReport.h"
#include "core/DaemonSystemSettingHooks.h"
#include "core/ErrorDataResendingManager.h"
#include "core/ErrorManager.h"
#include "core/LoggerDeviceServices.h"
#include "core/LoggerLifecycleAdapter.h"
#include "core/LoggerUploadServices.h"
#include "core/LoggingManager.h"
#include "core/PowerStateMachine.h"
#include "core/SystemErrorManager.h"
#include "database/ContactInputStatusDatabase.h"
#include "database/StatusLogDataBase.h"
#include "database/SummaryDatabase.h"
#include "devicedef/OutputControlQuery.h"
#include "foundation/AtomicFile.h"
#include "foundation/Channel.h"
#include "foundation/Clock.h"
#include "foundation/Constants.h"
#include "foundation/ErrorRateLog.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerAnalogLog.h"
#include "foundation/LoggerLog.h"
#include "foundation/OutputScheduleLog.h"
#include "foundation/ProcessRunner.h"
#include "foundation/RawDataLog.h"
#include "foundation/Request.h"
#include "foundation/Singleton.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/Watchdog.h"
#include "foundation/XmlNode.h"
#include "message/InputContactResult.h"
#include "platform/ResidentMemory.h"
#include "platform/SocketBoard.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingHooks.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/CloudSyncController.h"
#include "upload/DeviceSettingXmlSyncManager.h"
#include "upload/OCHistorySendManager.h"
#include "upload/ORHistorySendManager.h"
#include "upload/ServerSendManager.h"
#include "upload/SummaryDataResendingManager.h"
#include "upload/SummaryManager.h"
#include "upload/ZelSettingXmlManager.h"

namespace orvf {

namespace {

const std::string kTag = "LMgr";

const long kFlushIntervalMs = 300000;
const long kContactInputIntervalMs = 30000;
std::atomic<long> g_contact_input_interval_ms{kContactInputIntervalMs};
const long kValidTimePollMs = 10000;
const long kMinuteMs = 60000;
const int kPostScriptMaxRuns = 3;
const int kSyncCount = 3;
// Without a signal the main loop has nothing to do; this bound only keeps
// its wait finite.
const std::int64_t kIdleWaitNs = 600LL * 1000000000;

// Notice bits: which handler ran since the main thread last wrote messages.
const std::uint32_t kNoticeKill = 1u;
const std::uint32_t kNoticeOutage = 2u;
const std::uint32_t kNoticeRecovery = 4u;

// Written by signal handlers, so plain lock-free atomics of static storage.
std::atomic<bool> g_stop_requested{false};
// While Start runs: a stop then also ends the outside program it waits for.
std::atomic<bool> g_starting_up{false};
std::atomic<std::uint32_t> g_power_signals{0};
std::atomic<std::uint32_t> g_notices{0};
static_assert(std::atomic<bool>::is_always_lock_free, "signal flags must be lock-free");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "signal flags must be lock-free");

// Wakes the main loop when a stop is requested or a power signal comes, so
// that the power work starts at once. A signal handler cannot notify a
// condition variable, but sem_post is async-signal-safe; the semaphore exists
// before main installs the handlers.
struct StopWakeUp {
    StopWakeUp() { ::sem_init(&semaphore, 0, 0); }
    sem_t semaphore;
};
StopWakeUp g_stop_wake_up;

std::mutex g_kill_handler_mutex;
std::function<void()> g_kill_handler;

// LoggerDefaultTime as epoch seconds; the setting is documented as
// "%Y-%m-%d %H:%M:%S" and defaults to the compact form, so both are read.
// An unreadable value sets no threshold.
std::int64_t DefaultTimeSeconds(const std::string& text) {
    std::unique_ptr<TimeStamp> stamp;
    try {
        stamp = TimeStamp::ParseDateTime(StringUtil::Trim(text));
    } catch (const Poco::Exception&) {
        try {
            stamp = TimeStamp::ParseCompact(StringUtil::Trim(text));
        } catch (const Poco::Exception&) {
            return 0;
        }
    }
    return stamp->GetTimestamp().epochTime();
}

std::vector<std::string> TrimmedLines(const std::string& content) {
    std::vector<std::string> lines = StringUtil::Split(StringUtil::Trim(content), '\n');
    for (std::string& line : lines) line = StringUtil::Trim(line);
    return lines;
}

// A point on the monotonic clock that far ahead.
struct timespec MonotonicIn(std::int64_t nanoseconds) {
    struct timespec end {};
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
    end.tv_nsec += static_cast<long>(nanoseconds % 1000000000);
    end.tv_sec += end.tv_nsec / 1000000000;
    end.tv_nsec %= 1000000000;
    return end;
}

std::shared_ptr<std::vector<std::shared_ptr<InputContactResult>>> PowerRecord(bool on, const TimeStamp& time) {
    auto list = std::make_shared<std::vector<std::shared_ptr<InputContactResult>>>();
    list->push_back(std::make_shared<InputContactResult>(0, on, time, true));
    return list;
}

// The board the contact watch and the stop commands use: the board
// simulator's socket when the daemon settings name one; otherwise the
// logging manager keeps its board (on a box: none).
void ChooseBoard() {
    const std::string setting = LoggerSettingXmlManager::GetInstance()->GetBoardSocketPath();
    if (setting.empty()) return;
    const std::string path = FileUtil::Rooted(setting);
    LoggerLog::Info(kTag, "board: board simulator at " + path);
    LoggingManager::GetInstance()->SetBoard(std::make_shared<SocketBoard>(path));
}

}  // namespace

// ---- Construction and instance ----

LoggerManager::LoggerManager() : contact_timer_time_(Poco::DateTime(Clock::Now())) {
    // The signal flags live outside the instance (a handler may run before
    // it exists); a test reset clears them as well.
    static const bool flags_registered = [] {
        SingletonRegistry::Register(&LoggerManager::ClearSignalFlags);
        return true;
    }();
    (void)flags_registered;

    // The daemon settings first: the log files and the foundation read what
    // they push. Then the handlers of what the layers below report upwards.
    LoggerSettingXmlManager::GetInstance();
    SystemErrorManager::GetInstance();
    SystemSettingHooks::Register(std::make_shared<DaemonSystemSettingHooks>());
    OutputControlQuery::SetHandler([] { return OutputControlManager::GetInstance()->IsOutputControlEnabled(); });
    DaemonDeviceErrorReport::Install();
    LoggerDeviceServices::Install();
    LoggerUploadServices::Install();
    RS485OutputControl::Register(std::make_shared<RS485OutputControlAdapter>(
        [] { return LoggingManager::GetInstance()->GetOutputControlRs485DeviceManager(); }));
    LoggerLifecycleControl::Register(std::make_shared<LoggerLifecycleAdapter>());

    cloud_sync_controller_ = std::make_unique<CloudSyncController>();
    request_channel_ = std::make_unique<Channel>(1);
    request_channel_->Start();
    poh_runnable_ = std::make_unique<Poco::RunnableAdapter<LoggerManager>>(*this, &LoggerManager::PohThreadProc);

    // Messages written before this point are lost.
    LoggerLog::Init();
    LoggerAnalogLog::Init();
    OutputScheduleLog::Init();
    RawDataLog::Init();
    ErrorRateLog::Init();

    // Replacements of the settings files that a power cut interrupted left
    // their temporary files behind; nothing writes there yet.
    AtomicFile::RemoveTemporaryFiles(FileUtil::GetSettingsXmlDirPath());

    // A LoggerSetting.xml that could not be read was only remembered while
    // the logs were not open yet.
    if (LoggerSettingXmlManager::GetInstance()->TakeDeferredLoadFailure()) {
        SystemErrorManager::GetInstance()->DetectFileOperationError();
    }
}

LoggerManager::~LoggerManager() {
    StopPohThread();
    StopFlushTimer();
    {
        std::lock_guard<std::mutex> lock(logging_mutex_);
        StopContactInputTimer();
    }
    KillOutputControlServer();
    logger_server_.reset();
    watchdog_.reset();
    StopRequestChannel();
    cloud_sync_controller_.reset();
    poh_runnable_.reset();
}

LoggerManager* LoggerManager::GetInstance() { return Singleton<LoggerManager>::Get(); }

void LoggerManager::ResetInstanceForTest() {
    Singleton<LoggerManager>::Reset();
    ClearSignalFlags();
    g_contact_input_interval_ms = kContactInputIntervalMs;
}

void LoggerManager::ClearSignalFlags() {
    g_stop_requested = false;
    g_power_signals = 0;
    g_notices = 0;
    // What a stop cut for good belongs to the test that stopped.
    OutputControlAccessRequest::ResumeExchanges();
}

// ---- Signal entries ----

void LoggerManager::NotifyKillRequest() {
    g_stop_requested.store(true);
    if (g_starting_up.load()) ProcessRunner::EndProgramsForStop();
    g_notices.fetch_or(kNoticeKill);
    ::sem_post(&g_stop_wake_up.semaphore);
}

void LoggerManager::NotifyOutage() {
    g_power_signals.store(PowerStateMachine::AfterOutage(0));
    g_notices.fetch_or(kNoticeOutage);
    ::sem_post(&g_stop_wake_up.semaphore);
}

void LoggerManager::NotifyOutageRecovery() {
    g_power_signals.fetch_or(PowerStateMachine::kRecoveryPending);
    g_notices.fetch_or(kNoticeRecovery);
    ::sem_post(&g_stop_wake_up.semaphore);
}

bool LoggerManager::IsStopRequested() { return g_stop_requested.load(); }

// ---- Start-up ----

namespace {

// Marks the start-up. At its end (however it ends) programs run normally
// again: what the stop itself runs must not be cut short. (The stop ends
// the programs of the commands still running when it stops the server.)
class StartUpScope {
public:
    StartUpScope() {
        g_starting_up = true;
        if (LoggerManager::IsStopRequested()) ProcessRunner::EndProgramsForStop();
    }
    ~StartUpScope() {
        g_starting_up = false;
        ProcessRunner::ResumePrograms();
    }
    StartUpScope(const StartUpScope&) = delete;
    StartUpScope& operator=(const StartUpScope&) = delete;
};

}  // namespace

void LoggerManager::Start() {
    if (running_.exchange(true)) return;
    {
        const StartUpScope start_up;
        if (!StartUp()) return;
    }
    RunMainLoop();
}

bool LoggerManager::StartUp() {
    LoggerLog::Info(kTag, "Start AppVer:" + kAppVersion);
    if (IsStopRequested()) return false;
    // Loading the program resolved every library's symbols through their
    // tables, and those pages stay resident though nothing reads them
    // again; they would count beside everything the start-up brings in.
    ResidentMemory::Release();

    const bool first_loaded = LoadFirstSystemSettingXml();
    if (IsStopRequested()) return false;

    LoggerLog::Debug(kTag, "Load SystemSetting.xml");
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    if (!settings->Load()) {
        LoggerLog::Error(kTag, "Start: Load SystemSetting.xml fail.");
        return false;
    }
    if (IsStopRequested()) return false;

    LoggerLog::Info(kTag, "Load ZelSetting.xml");
    ZelSettingXmlManager::GetInstance();
    LoggerLog::Info(kTag, "Load End ZelSetting.xml");

    settings->SetDefaultUseMqtt();

    if (settings->IsCloudRegistrationNeeded()) {
        LoggerLog::Info(kTag, "Snd SystemSetting.xml to KWBS...");
        const bool sent = cloud_sync_controller_->Sync(true, true);
        LoggerLog::Info(kTag, std::string("Snd SystemSetting.xml to KWBS   rt [") + (sent ? "1" : "0") + "]");
    }
    if (!FileUtil::GetInstance()->CheckStorageWritable()) {
        SystemErrorManager::GetInstance()->DetectSDCardError();
    }
    if (reboot_sequence_requested_) {
        LoggerLog::Debug(kTag, "Reb Sequence : cancel logger start.");
        return false;
    }
    if (IsStopRequested()) return false;

    if (!first_loaded) CheckBootStatus();

    const std::string state_marker = FileUtil::GetCloudCooperationStatePath();
    if (FileUtil::Exists(state_marker)) {
        LoggerLog::Verbose(kTag, "del file:" + state_marker);
        FileUtil::RemoveFile(state_marker, true);
        FileUtil::GetInstance()->MoveOldStatusLogs(StatusLogDataBase::GetInstance()->GetCurrentDataBaseFilePath());
    }
    DeleteExpiredDatabase();
    if (IsStopRequested()) return false;
    // The settings were parsed and checked and the databases opened: their
    // code would otherwise stay resident beside the logging's below.
    ResidentMemory::Release();

    StartServer();
    StartOutputControlServer();
    StartWdog();
    ChooseBoard();
    SetupSelfConsumptionControl();
    DeviceSettingXmlSyncManager::GetInstance()->SyncDeviceSettingXmlWithCloud(false, true);
    StartPohThread();
    if (IsStopRequested()) return false;

    StartLogging();
    first_logging_ = false;
    StartFlushTimer();
    FlushLoggerLog();
    // Start-up parsed and built its trees and lists once; what it freed goes
    // back to the system rather than staying in the heap for years, and so
    // do the pages of code and tables only start-up ran through.
    ResidentMemory::Release();
    return true;
}

bool LoggerManager::LoadFirstSystemSettingXml() {
    const std::string path =
        FileUtil::Rooted(LoggerSettingXmlManager::GetInstance()->GetFirstLoadSystemSettingXmlPath());
    if (path.empty() || !FileUtil::Exists(path)) return false;

    LoggerLog::Info(kTag, "Load first SystemSetting.xml start.");
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    std::unique_ptr<XmlNode> tree = settings->LoadSystemSettingXmlNode(path);
    if (!tree) {
        LoggerLog::Warning(kTag, "Fail to read the file to be read at the initial startup. [" + path + "]");
    }
    LoggerLog::Info(kTag, "Load first SystemSetting.xml Success.");
    if (!settings->ApplyXmlNode(std::move(tree), true, true)) {
        LoggerLog::Warning(kTag, "Fail to read the file to be read at the initial startup. Format err. [" + path + "]");
    }
    LoggerLog::Info(kTag, "Ud SystemSetting.xml Succes.");

    if (settings->IsCloudRegistrationNeeded()) {
        LoggerLog::Info(kTag, "Snd SystemSetting.xml to cloud.");
        if (cloud_sync_controller_->Sync(true, true)) {
            LoggerLog::Info(kTag, "Snd SystemSetting.xml to cloud Success.");
            RunPostCloudCooperationScript();
        } else {
            LoggerLog::Warning(kTag, "Could not send SystemSetting.xml to the cloud.");
        }
    }

    if (FileUtil::RemoveFile(path, false)) {
        LoggerLog::Info(kTag, "Del first load SystemSetting.xml Success.");
    } else {
        LoggerLog::Warning(kTag, "Del first load SystemSetting.xml fail. [" + path + "]");
    }
    return true;
}

void LoggerManager::RunPostCloudCooperationScript() {
    const std::string setting = LoggerSettingXmlManager::GetInstance()->GetPostCloudCooperationScriptPath();
    if (setting.empty()) {
        LoggerLog::Info(kTag, "Post cloud cooperation script is not set.");
        return;
    }
    // Run directly, never through a shell: the path is a setting.
    const std::string path = FileUtil::Rooted(setting);
    for (int run = 0; run < kPostScriptMaxRuns; ++run) {
        const ProcessResult result =
            ProcessRunner::GetInstance()->Run({path}, false, ProcessRunner::kDefaultMaxOutput,
                                              ProcessRunner::kStartUpTimeout);
        LoggerLog::Info(kTag, "Post cloud cooperation script [" + path + "] rt[" +
                                  std::to_string(result.exit_status) + "]");
        if (result.started && result.exit_status == 0) break;
        if (IsStopRequested()) break;
    }
}

void LoggerManager::CheckBootStatus() {
    LoggerLog::Debug(kTag, "Chk is N start.");
    LoggerSettingXmlManager* daemon_settings = LoggerSettingXmlManager::GetInstance();
    const std::string boot_path = FileUtil::Rooted(daemon_settings->GetLoggerBootStatusFilePath());
    if (!FileUtil::Exists(boot_path)) {
        SystemErrorManager::GetInstance()->DetectAbnormalRestart();
        return;
    }

    const std::vector<std::string> lines = TrimmedLines(StringUtil::ReadFile(boot_path));
    if (lines.size() < 2 || lines[0].empty()) {
        const std::string failed_path = FileUtil::Rooted(daemon_settings->GetIsUpdateFailedFilePath());
        if (!FileUtil::Exists(failed_path)) {
            LoggerLog::Fatal(kTag, "Fatal: ud_fail file not exist.");
            FileUtil::RemoveFile(boot_path, true);
            SystemErrorManager::GetInstance()->DetectAbnormalRestart();
            return;
        }
        LoggerLog::Info(kTag, "Detect logger ud fail.");
        const std::vector<std::string> failed = TrimmedLines(StringUtil::ReadFile(failed_path));
        if (failed.empty()) {
            LoggerLog::Fatal(kTag, "Fatal: Invalid format fail_status");
            FileUtil::RemoveFile(boot_path, true);
            SystemErrorManager::GetInstance()->DetectAbnormalRestart();
            return;
        }
        cloud_sync_controller_->SendAppVersion("3", failed[0], failed.size() > 1 ? failed[1] : "");
        FileUtil::RemoveFile(failed_path, false);
    } else if (lines[0] == "update") {
        LoggerLog::Info(kTag, "Detect rstart after ud.");
        cloud_sync_controller_->SendAppVersion("2", lines[1], "");
    }
    FileUtil::RemoveFile(boot_path, false);
}

void LoggerManager::DeleteExpiredDatabase() {
    LoggerLog::Debug(kTag, "Del DB after specified period.");
    SummaryDatabase::GetInstance()->DeleteOldDataBaseFile();
    StatusLogDataBase::GetInstance()->DeleteOldDataBaseFile();
}

void LoggerManager::StartServer() {
    if (logger_server_) return;
    LoggerLog::Info(kTag, "StartServer");
    logger_server_ = std::make_unique<LoggerServer>();
    logger_server_->Start();
}

void LoggerManager::StartOutputControlServer() {
    OutputControlManager::GetInstance()->UpdateOutputControlSetting();
    if (output_control_server_ || output_control_server_thread_) return;
    output_control_server_ = std::make_unique<OutputControlServer>();
    output_control_server_thread_ = std::make_unique<Poco::Thread>("OCtlSrv");
    LoggerLog::Debug(kTag, "Start OCtl Srv");
    output_control_server_thread_->start(*output_control_server_);
}

void LoggerManager::StartWdog() {
    if (watchdog_) return;
    watchdog_ = std::make_unique<Watchdog>();
    const std::string marker = FileUtil::GetEditEndCheckFilePath();
    if (FileUtil::Exists(marker)) {
        LoggerLog::Verbose(kTag, "del file:" + marker);
        FileUtil::RemoveFile(marker, true);
        watchdog_->DeleteStopFile();
    }
    LoggerLog::Debug(kTag, "StartWdog");
    watchdog_->Start();
}

void LoggerManager::SetupSelfConsumptionControl() {
    LoggerLog::Verbose(kTag, "GetUseParticularThreshold don't care.");
    SelfConsumptionControl::GetInstance()->UdSCSetting();
}

void LoggerManager::StartPohThread() {
    if (poh_thread_) return;
    poh_thread_ = std::make_unique<Poco::Thread>("POH");
    poh_thread_->start(*poh_runnable_);
}

void LoggerManager::StartFlushTimer() {
    if (flush_timer_) return;
    flush_timer_ = std::make_unique<Poco::Timer>(kFlushIntervalMs, kFlushIntervalMs);
    flush_timer_->start(Poco::TimerCallback<LoggerManager>(*this, &LoggerManager::OnFlushTimer));
}

// ---- Power-outage history ----

void LoggerManager::PohThreadProc() {
    try {
        while (!IsValidTime()) {
            if (WaitPohStop(kValidTimePollMs)) return;
        }
        const std::unique_ptr<TimeStamp> now = TimeStamp::Now();
        const std::unique_ptr<TimeStamp> from = TimeStamp::DayStart(*now, -2);
        const std::shared_ptr<StatusLogData> row = StatusLogDataBase::GetInstance()->GetLatestPowerOffStatusLog(*from, *now);
        if (!row) return;

        // The report carries the time of this check, not the time after the wait.
        auto list = PowerRecord(false, *now);
        if (row->errorDetail == list->front()->GetStateText()) return;

        Poco::Random random(256);
        random.seed();
        int minutes = 0;
        while (minutes < 1) minutes = static_cast<int>(random.next(30));
        LoggerLog::Debug(kTag, "Wait POH [" + std::to_string(minutes) + "] minutes.");
        if (WaitPohStop(minutes * kMinuteMs)) return;

        ErrorManager::GetInstance()->InputContactChange(list);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "POH err [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "POH err [" + std::string(e.what()) + "]");
    }
}

bool LoggerManager::WaitPohStop(long milliseconds) {
    std::unique_lock<std::mutex> lock(poh_mutex_);
    return poh_cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return poh_stop_; });
}

void LoggerManager::StopPohThread() {
    {
        std::lock_guard<std::mutex> lock(poh_mutex_);
        poh_stop_ = true;
    }
    poh_cv_.notify_all();
    if (poh_thread_) {
        poh_thread_->join();
        poh_thread_.reset();
    }
}

bool LoggerManager::IsValidTime() const {
    const std::int64_t threshold = DefaultTimeSeconds(LoggerSettingXmlManager::GetInstance()->GetLoggerDefaultTime());
    return Clock::Now().epochTime() >= threshold;
}

void LoggerManager::PushRequest(Request* request) {
    if (request == nullptr) return;
    std::lock_guard<std::mutex> lock(channel_mutex_);
    if (request_channel_) {
        request_channel_->Post(request);
    } else {
        request->release();
    }
}

void LoggerManager::PushRequestIfBuilt(Request* request) {
    if (request == nullptr) return;
    if (LoggerManager* manager = Singleton<LoggerManager>::Peek()) {
        manager->PushRequest(request);
    } else {
        request->release();
    }
}

bool LoggerManager::IsFirstLogging() const { return first_logging_; }

bool LoggerManager::IsFirstLoggingIfBuilt() {
    const LoggerManager* manager = Singleton<LoggerManager>::Peek();
    return manager != nullptr && manager->IsFirstLogging();
}

// ---- Main loop and power work ----

void LoggerManager::RunMainLoop() {
    while (running_ && !IsStopRequested()) {
        SleepUntilSignal();
        WriteNotices();
        HandlePowerSignals();
    }
}

void LoggerManager::SleepUntilSignal() {
    const struct timespec end = MonotonicIn(kIdleWaitNs);
    // A power signal is acted on at once: the power-off copy has the least
    // time of anything the daemon does.
    while (!IsStopRequested() && g_power_signals.load() == 0) {
        if (::sem_clockwait(&g_stop_wake_up.semaphore, CLOCK_MONOTONIC, &end) == 0) continue;
        if (errno != EINTR) break;  // the idle bound is over
    }
    // Wake-ups of earlier signals are spent; their flags stay set.
    while (::sem_trywait(&g_stop_wake_up.semaphore) == 0) {
    }
}

void LoggerManager::WriteNotices() {
    const std::uint32_t notices = g_notices.exchange(0);
    if (notices & kNoticeKill) LoggerLog::Info(kTag, "logger kill request");
    if (notices & kNoticeOutage) LoggerLog::Info(kTag, "NotifyOutage");
    if (notices & kNoticeRecovery) LoggerLog::Info(kTag, "NotifyOutageRecovery");
}

void LoggerManager::HandlePowerSignals() {
    // A signal that arrives while the work runs is handled in the same pass,
    // so a return during the power-off work runs the power-on work at once.
    for (;;) {
        const std::uint32_t signals = g_power_signals.exchange(0);
        if (signals == 0) return;
        // A signal's message comes before the work it starts.
        WriteNotices();
        std::lock_guard<std::mutex> lock(logging_mutex_);
        const PowerStateMachine::Decision decision = PowerStateMachine::Decide(signals, in_power_off_, logging_);
        if (decision.work == PowerStateMachine::Work::kPowerOff) {
            PowerOffStateWork();
        } else if (decision.work == PowerStateMachine::Work::kPowerOn) {
            PowerOnStateWork(decision.restart_logging);
        }
        in_power_off_ = decision.powered_off;
    }
}

void LoggerManager::PowerOffStateWork() {
    LoggerLog::Info(kTag, "PowerOffStateWork");
    // The outage row first: once database writes are off it could not be
    // written.
    ErrorManager::GetInstance()->InputContactChange(PowerRecord(true, TimeStamp()));
    // The hold-up time after a mains failure is short: the backup must not
    // wait for a peer that hangs. The channels cut their own exchanges as
    // they stop; the links with pvocd are cut for the stop of logging.
    OutputControlAccessRequest::CutExchanges();
    LoggingManager::GetInstance()->StopLogging();
    OutputControlAccessRequest::ResumeExchanges();
    FileUtil* files = FileUtil::GetInstance();
    files->SetLogWriteEnable(false);
    FlushLoggerLog();
    files->SetDbWriteEnable(false);
    if (SummaryDatabase::GetInstance()->BackupSummaryDatabase()) {
        LoggerLog::Info(kTag, "summary database backup success.");
    } else {
        LoggerLog::Info(kTag, "summary database backup failed.");
    }
    SummaryManager::GetInstance()->Stop(1);
    for (int i = 0; i < kSyncCount; ++i) {
        ::sync();
        LoggerLog::Verbose(kTag, "exec sync");
    }
    LoggerLog::Info(kTag, "PowerOffStateWork end");
}

void LoggerManager::PowerOnStateWork(bool restart_logging) {
    FileUtil* files = FileUtil::GetInstance();
    files->SetLogWriteEnable(true);
    LoggerLog::Info(kTag, "PowerOnStateWork");
    files->SetDbWriteEnable(true);
    // Only now can the return row be written.
    ErrorManager::GetInstance()->InputContactChange(PowerRecord(false, TimeStamp()));
    // Logging that a command stopped stays stopped.
    if (restart_logging) {
        const std::int32_t minutes = SystemSettingXmlManager::GetInstance()->GetSummaryPeriodMinutes();
        LoggerLog::Debug(kTag, "StartLogging. Summ interval [" + std::to_string(minutes) + "]");
        SummaryManager::GetInstance()->Start(minutes);
        LoggingManager::GetInstance()->StartLogging();
    }
    LoggerLog::Info(kTag, "PowerOnStateWork end");
    FlushLoggerLog();
}

// ---- Logging ----

void LoggerManager::StartLogging() {
    std::lock_guard<std::mutex> lock(logging_mutex_);
    // Once the daemon stops, nothing may start work the shutdown has passed.
    if (stopping_ || IsStopRequested()) {
        LoggerLog::Warning(kTag, "StartLogging refused: the logger is stopping.");
        return;
    }
    StartLoggingLocked();
}

void LoggerManager::StartLoggingLocked() {
    logging_ = true;
    StartContactInputTimer();
    if (in_power_off_) {
        // Database and log writes are off; the power-on work starts the rest.
        LoggerLog::Debug(kTag, "StartLogging waits for power.");
    } else {
        const std::int32_t minutes = SystemSettingXmlManager::GetInstance()->GetSummaryPeriodMinutes();
        LoggerLog::Debug(kTag, "StartLogging. Summ interval [" + std::to_string(minutes) + "]");
        SummaryManager::GetInstance()->Start(minutes);
        LoggingManager::GetInstance()->StartLogging();
    }
    ErrorDataResendingManager::GetInstance()->Start();
}

void LoggerManager::StopLogging() {
    std::lock_guard<std::mutex> lock(logging_mutex_);
    // The shutdown stops logging itself, in its own order.
    if (stopping_ || IsStopRequested()) {
        LoggerLog::Warning(kTag, "StopLogging refused: the logger is stopping.");
        return;
    }
    StopLoggingLocked();
}

void LoggerManager::StopLoggingLocked() {
    LoggerLog::Info(kTag, "StopLogging");
    if (!logging_) {
        LoggerLog::Debug(kTag, "already StopLogging");
        return;
    }
    logging_ = false;
    ErrorDataResendingManager::GetInstance()->Stop();
    SummaryManager::GetInstance()->Stop(0);
    LoggingManager::GetInstance()->StopLogging();
    StopContactInputTimer();
}

bool LoggerManager::IsLogging() const { return logging_; }

bool LoggerManager::IsPowerOff() const { return in_power_off_; }

void LoggerManager::FlushLoggerLog() {
    LoggerLog::Verbose(kTag, "FlushLoggerLog");
    ErrorRateLog::Flush();
    RawDataLog::Flush();
    OutputScheduleLog::Flush();
    LoggerAnalogLog::Flush();
    LoggerLog::Flush();
}

void LoggerManager::OnFlushTimer(Poco::Timer&) {
    FlushLoggerLog();
    // Event rows kept while the card could not be written do not wait for
    // the next event to be written.
    try {
        ErrorManager::GetInstance()->WritePendingRows();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Write kept status rows err. [" + std::string(e.what()) + "]");
    }
}

void LoggerManager::StopFlushTimer() {
    if (!flush_timer_) return;
    flush_timer_->stop();
    flush_timer_.reset();
}

void LoggerManager::StartContactInputTimer() {
    if (contact_input_timer_) return;
    contact_timer_time_ = Poco::LocalDateTime(Poco::DateTime(Clock::Now()));
    ContactInputStatusDatabase::GetInstance()->UpdateStatusData();
    LoggerLog::Verbose(kTag, "start ContactInputTimer.");
    const long interval = g_contact_input_interval_ms.load();
    contact_input_timer_ = std::make_unique<Poco::Timer>(interval, interval);
    contact_input_timer_->start(Poco::TimerCallback<LoggerManager>(*this, &LoggerManager::OnContactInputTimer));
}

void LoggerManager::OnContactInputTimer(Poco::Timer&) {
    const Poco::LocalDateTime now{Poco::DateTime(Clock::Now())};
    LoggerLog::Verbose(kTag, "exec ContactInputTimer. old day:" + std::to_string(contact_timer_time_.day()) +
                                 " now day:" + std::to_string(now.day()));
    // Day of the month only: a change of the local date 30 s apart.
    if (contact_timer_time_.day() == now.day()) {
        ContactInputStatusDatabase::GetInstance()->UpdateStatusData();
    } else {
        ContactInputStatusDatabase::GetInstance()->ClearAllData();
    }
    contact_timer_time_ = now;
}

void LoggerManager::StopContactInputTimer() {
    LoggerLog::Verbose(kTag, "stop ContactInputTimer.");
    if (!contact_input_timer_) return;
    contact_input_timer_->stop();
    contact_input_timer_.reset();
}

// ---- Operations for commands ----

void LoggerManager::StartRebootSequence() {
    LoggerLog::Info(kTag, "Reb sequence start.");
    reboot_sequence_requested_ = true;
    StopLogging();
}

void LoggerManager::CancelRebootSequence() {
    LoggerLog::Info(kTag, "Reb sequence cancel.");
    reboot_sequence_requested_ = false;
}

void LoggerManager::KillLoggerProcess() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(g_kill_handler_mutex);
        handler = g_kill_handler;
    }
    if (handler) {
        handler();
        return;
    }
    // Our own process only, by id: another daemon of the same name is never hit.
    const pid_t pid = ::getpid();
    const int status = ::kill(pid, SIGTERM) == 0 ? 0 : errno;
    LoggerLog::Info(kTag, "Cmd[kill -SIGTERM " + std::to_string(pid) + "] rt [" + std::to_string(status) + "]");
}

void LoggerManager::SetKillHandlerForTest(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(g_kill_handler_mutex);
    g_kill_handler = std::move(handler);
}

void LoggerManager::SetContactInputIntervalForTest(long milliseconds) {
    if (milliseconds > 0) g_contact_input_interval_ms = milliseconds;
}

void LoggerManager::SetEditState(std::uint8_t state) { edit_state_ = state; }

std::uint8_t LoggerManager::GetEditState() const { return edit_state_; }

bool LoggerManager::SendAppVersion(const std::string& status, const std::string& identifier,
                                   const std::string& detail) {
    return cloud_sync_controller_->SendAppVersion(status, identifier, detail);
}

bool LoggerManager::SendSystemSettingXmlToCloud() { return cloud_sync_controller_->Sync(false, false); }

void LoggerManager::StopProhibitedWatchdog() {
    if (watchdog_ && watchdog_->StopProhibitedWatchdog()) return;
    LoggerLog::Error(kTag, "watchdog StopProhibitedWatchdog failed");
}

// ---- Shutdown ----

// The order: first every wait for a peer ends, so that nothing below waits
// for one; then the commands that run answer and the server closes, so that
// no command starts work while logging stops; then logging stops (its last
// summary goes to the database, not to the cloud); then every thread that
// is left is ended and joined, and the logs close last. When Stop returns,
// nothing the daemon started runs any more (see LeftThreadsRunning).
void LoggerManager::Stop() {
    {
        std::lock_guard<std::mutex> lock(logging_mutex_);
        stopping_ = true;
    }
    WriteNotices();
    LoggerLog::Info(kTag, "Stop AppVer:" + kAppVersion);
    EndWaitsForStop();
    KillServer();
    {
        std::lock_guard<std::mutex> lock(logging_mutex_);
        StopLoggingLocked();
    }
    StopWdog();
    KillOutputControlServer();
    if (OutputControlManager* output_control = Singleton<OutputControlManager>::Peek()) {
        output_control->StopExchanges();
    }
    // Nothing this class started may run on once the logs are closed.
    StopFlushTimer();
    StopPohThread();
    StopUploadThreads();
    StopRequestChannel();
    // The board's event thread goes with the board.
    LoggingManager::GetInstance()->SetBoard(nullptr);
    // The threads that ran the timers' callbacks wait idle for more; every
    // timer has stopped, so they are ended and joined too.
    Poco::ThreadPool::defaultPool().stopAll();
    Kill();
}

bool LoggerManager::LeftThreadsRunning() const { return left_threads_running_; }

void LoggerManager::EndWaitsForStop() {
    // For good: nothing that runs from here on may wait for the cloud or
    // pvocd. The send manager is made when it was not yet, so that a command
    // still running cannot make a fresh one that sends. (The outside
    // programs of commands end with the server's stop; the channels cut
    // their exchanges with the communication daemon as they stop.)
    ServerSendManager::GetInstance()->Stop();
    OutputControlAccessRequest::CutExchanges();
}

void LoggerManager::StopUploadThreads() {
    // The device-file sync may be waiting for minutes; the others end at
    // their next step, as their sends are answered at once now.
    DeviceSettingXmlSyncManager::StopInstance();
    SummaryDataResendingManager::StopInstance();
    if (OCHistorySendManager* history = Singleton<OCHistorySendManager>::Peek()) history->Stop();
    if (ORHistorySendManager* history = Singleton<ORHistorySendManager>::Peek()) history->Stop();
}

void LoggerManager::StopWdog() {
    if (!watchdog_) return;
    LoggerLog::Debug(kTag, "StopWdog");
    watchdog_->Stop();
    watchdog_.reset();
}

void LoggerManager::KillServer() {
    if (!logger_server_) return;
    LoggerLog::Info(kTag, "KillServer");
    logger_server_->Stop();
    if (logger_server_->LeftRequestRunning()) {
        // Its thread still uses the server: both stay.
        left_threads_running_ = true;
        (void)logger_server_.release();
        return;
    }
    logger_server_.reset();
}

void LoggerManager::KillOutputControlServer() {
    if (!output_control_server_thread_ || !output_control_server_) return;
    LoggerLog::Debug(kTag, "Kill OCtl Srv");
    // Closing the listening socket ends the accept loop; only then may the
    // server go.
    output_control_server_->Close();
    output_control_server_thread_->join();
    output_control_server_thread_.reset();
    output_control_server_.reset();
}

void LoggerManager::StopRequestChannel() {
    std::unique_ptr<Channel> channel;
    {
        std::lock_guard<std::mutex> lock(channel_mutex_);
        std::swap(channel, request_channel_);
    }
    // Its destructor stops and joins the worker; queued requests are released.
    channel.reset();
}

void LoggerManager::Kill() {
    ErrorRateLog::Flush();
    RawDataLog::Flush();
    OutputScheduleLog::Flush();
    LoggerAnalogLog::Flush();
    ErrorRateLog::Close();
    RawDataLog::Close();
    OutputScheduleLog::Close();
    LoggerAnalogLog::Close();
    LoggerLog::Info(kTag, "Kill");
    LoggerLog::Flush();
    LoggerLog::Close();
}

}  // namespace orvf
