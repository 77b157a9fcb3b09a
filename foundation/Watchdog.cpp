#include "foundation/Watchdog.h"

#include <Poco/Timer.h>

#include <string>

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LoggerLog.h"
#include "foundation/ProcessRunner.h"

namespace orvf {

namespace {
const std::string kTag = "Wdog";
const std::string kTouch = "/usr/bin/touch";
const long kFirstTouchDelayMs = 100;
const std::int32_t kDefaultIntervalSeconds = 30;
}  // namespace

// Poco's timer calls a member of an object; this one only forwards.
class Watchdog::Callback {
public:
    explicit Callback(Watchdog& watchdog) : watchdog_(watchdog) {}
    void OnTimer(Poco::Timer&) { watchdog_.OnTimer(); }

private:
    Watchdog& watchdog_;
};

Watchdog::Watchdog() = default;

Watchdog::~Watchdog() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stops the timer and waits for a touch in progress.
    timer_.reset();
    callback_.reset();
}

void Watchdog::Start() {
    std::string message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (timer_) return;
        const FoundationSettings::Values settings = FoundationSettings::Get();
        const std::string path = FileUtil::Rooted(settings.watchdog_file_path);
        FileUtil::CreateDirectory(FileUtil::GetParentPath(path), true);

        std::int32_t seconds = settings.watchdog_file_update_interval;
        if (seconds <= 0) seconds = kDefaultIntervalSeconds;
        const long interval_ms = static_cast<long>(seconds) * 1000L;

        callback_ = std::make_unique<Callback>(*this);
        timer_ = std::make_unique<Poco::Timer>(kFirstTouchDelayMs, interval_ms);
        timer_->start(Poco::TimerCallback<Callback>(*callback_, &Callback::OnTimer));
        message = "Set Wdog interval [" + std::to_string(interval_ms) + "] file path[" + path + "]";
    }
    LoggerLog::Verbose(kTag, message);
}

void Watchdog::Stop() {
    // Deliberately nothing: the supervisor must see the file fresh until the
    // daemon really goes away.
}

void Watchdog::DeleteStopFile() {
    const std::string path = FileUtil::GetWatchdogStopFilePath();
    if (!FileUtil::Exists(path)) return;
    LoggerLog::Verbose(kTag, "del file:" + path);
    FileUtil::RemoveFile(path, true);
}

bool Watchdog::StopProhibitedWatchdog() {
    const std::string path = FileUtil::GetWatchdogStopFilePath();
    LoggerLog::Verbose(kTag, "create file:" + path);
    return FileUtil::CreateFile(path);
}

void Watchdog::OnTimer() {
    // Read each time: a changed setting takes effect at the next touch.
    const std::string path = FileUtil::Rooted(FoundationSettings::Get().watchdog_file_path);
    const std::string command = kTouch + " \"" + path + "\"";
    LoggerLog::Info(kTag, "command:" + command);
    // The path comes from a setting that can be changed remotely: it is
    // handed over as one argument and never passes through a shell.
    const ProcessResult result = ProcessRunner::GetShared()->Run({kTouch, path});
    const int status = result.started ? result.exit_status : -1;
    if (status != 0) LoggerLog::Verbose(kTag, "status [" + std::to_string(status) + "] [" + command + "]");
}

}  // namespace orvf
