#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class SendRequestResult;

// What the commands need of the logger core, which lives above them: start
// and stop of logging, the reboot sequence, the daemon's own stop and the
// settings edit state. The logger core registers its implementation at
// start-up; a test registers its own. Without one, commands that need it
// log a warning and change nothing.
class LoggerLifecycleControl {
public:
    virtual ~LoggerLifecycleControl();

    virtual void StartLogging() = 0;
    virtual void StopLogging() = 0;
    // Sets the reboot flag and stops logging.
    virtual void StartRebootSequence() = 0;
    // Clears the reboot flag again (a restart that did not happen).
    virtual void CancelRebootSequence() = 0;
    // Asks the daemon to end (SIGTERM to its own process); does not wait.
    virtual void KillLoggerProcess() = 0;
    virtual std::uint8_t GetEditState() = 0;
    virtual void SetEditState(std::uint8_t state) = 0;
    // Runs the script that follows a first cloud cooperation; blocks.
    virtual void RunPostCloudCooperationScript() = 0;
    // Reports the application version to the cloud server; false when the
    // server did not take it.
    virtual bool SendAppVersion(const std::string& status, const std::string& identifier,
                                const std::string& detail) = 0;
    // Has the watchdog create its stop file.
    virtual void StopProhibitedWatchdog() = 0;
    // Asks the cloud server for an alert mail of the level now and waits for
    // the answer (never null).
    virtual std::shared_ptr<SendRequestResult> SendLoggerAlertMailNow(
        const std::string& level, const std::string& error_code, const std::string& description,
        const std::string& pcs_name, const std::string& device_name, const std::string& contact_number,
        const std::string& contact_name) = 0;

    // Replaces the registered implementation; null removes it.
    static void Register(std::shared_ptr<LoggerLifecycleControl> control);
    // The registered implementation, kept alive for the caller; may be null.
    static std::shared_ptr<LoggerLifecycleControl> Get();
};

}  // namespace orvf
