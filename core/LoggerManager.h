#pragma once

#include <Poco/LocalDateTime.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Singleton.h"

namespace Poco {
class Thread;
class Timer;
template <class C>
class RunnableAdapter;
}  // namespace Poco

namespace orvf {

class Channel;
class CloudSyncController;
class LoggerServer;
class OutputControlServer;
class Request;
class Watchdog;

// Owner of the daemon's life cycle: start-up in its fixed order, the main
// loop that turns power-failure and power-return signals into the power-off
// and power-on work, logging start and stop of the whole daemon, shutdown,
// and the request channel through which the event path hands work to its
// one worker thread.
//
// Signals: the Notify operations are what the signal handlers call. They only
// store lock-free atomics of static storage (no lock, no allocation, no log,
// no singleton), so they are safe in a handler and before the instance
// exists; the main thread writes their messages later.
//
// Threads: the main thread runs Start (and with it the main loop) and Stop.
// StartLogging, StopLogging and StartRebootSequence may also come from
// command threads; they and the power work are serialised by one lock that
// is held only around them. Stop joins every thread this class started
// before the log files are closed.
class LoggerManager {
public:
    virtual ~LoggerManager();

    // The process-wide instance, created on the first call: opens the log
    // files and starts the request channel.
    static LoggerManager* GetInstance();
    // Tests only: destroys the instance (everything it started is stopped
    // and joined) and clears the signal flags; the next GetInstance builds
    // a new one. Call Stop first when the logs should be closed.
    static void ResetInstanceForTest();

    // ---- Life cycle (main thread) ----
    // Start-up, then the main loop until a stop is requested. Returns at once
    // on a second call; returns early when a stop was requested before or
    // during start-up, when SystemSetting.xml cannot be loaded and when a
    // reboot sequence was requested. A stop during start-up also ends the
    // outside program start-up is waiting for, so it is honoured at once.
    void Start();
    // Shutdown: ends every wait for a peer (cloud, pvocd, outside programs),
    // stops the HTTP server (running commands answer first), logging, the
    // watchdog, the output-control server, the timers, the power-outage
    // history thread, the upload threads and the request channel, then
    // closes the log files. Nothing is logged after it.
    void Stop();
    // After Stop: a command ran on past the HTTP server's stop bound and its
    // thread still runs, so the process must end without the destruction of
    // its statics.
    bool LeftThreadsRunning() const;

    // ---- Signal entries (async-signal-safe) ----
    // SIGTERM, SIGUSR1: end the daemon. Never forgotten: a request that
    // arrives before or during Start stops the start-up.
    static void NotifyKillRequest();
    // SIGPWR: mains power failed (replaces a pending return).
    static void NotifyOutage();
    // SIGUSR2: mains power is back.
    static void NotifyOutageRecovery();
    // Whether a stop was requested.
    static bool IsStopRequested();

    // ---- Work for the event path ----
    // Posts the request on the request channel (ownership passes); null is
    // ignored, and after Stop the request is released without running.
    void PushRequest(Request* request);
    // PushRequest on the instance when it exists. An event met before it
    // exists or while it is being built (a failure of its own start-up)
    // cannot wait for it: the request is released without running.
    static void PushRequestIfBuilt(Request* request);
    // True from construction until Start has run its first logging start.
    bool IsFirstLogging() const;
    // IsFirstLogging of the instance when it exists. Without one (a tool or
    // a test that runs logging on its own) no start is the daemon's first.
    static bool IsFirstLoggingIfBuilt();
    // Whether now is not before LoggerDefaultTime (the clock has been set).
    bool IsValidTime() const;

    // ---- Logging of the whole daemon ----
    // Contact-input status timer, summary cycle, logging manager, event
    // resending. While the power is off only the flag and the two timers
    // start; the power-on work starts the rest. Refused once a stop is
    // requested or Stop has begun.
    void StartLogging();
    // The reverse; a second stop only logs "already StopLogging". Refused as
    // StartLogging is: the shutdown stops logging itself.
    void StopLogging();
    // Whether StartLogging ran and StopLogging did not.
    bool IsLogging() const;
    // Whether the power-off work ran and the power-on work has not.
    bool IsPowerOff() const;
    // Asks every log file for a flush.
    void FlushLoggerLog();

    // ---- Operations for commands ----
    void StartRebootSequence();
    // A restart that did not happen: the flag goes again (logging is the
    // caller's to start).
    void CancelRebootSequence();
    // Asks the daemon to end: SIGTERM to its own process, which the signal
    // handler turns into an orderly stop. Does not wait.
    static void KillLoggerProcess();
    // Tests only: while a handler is installed, KillLoggerProcess calls it
    // instead of sending the signal. An empty function removes it.
    static void SetKillHandlerForTest(std::function<void()> handler);
    // Tests only: the contact input timer's period (30 s) for timers started
    // from now on; ResetInstanceForTest puts the 30 s back.
    static void SetContactInputIntervalForTest(long milliseconds);
    void SetEditState(std::uint8_t state);
    std::uint8_t GetEditState() const;
    bool SendAppVersion(const std::string& status, const std::string& identifier, const std::string& detail);
    // Sends SystemSetting.xml only; whether the server took it.
    bool SendSystemSettingXmlToCloud();
    void StopProhibitedWatchdog();

    // ---- Start-up steps, callable on their own ----
    // Applies the first-load settings file when there is one; whether there
    // was one (it is removed either way).
    bool LoadFirstSystemSettingXml();
    // Runs the post-cloud-cooperation script, at most 3 times until it
    // exits with 0.
    void RunPostCloudCooperationScript();
    // Reads and reports the boot-status and update-failed files.
    void CheckBootStatus();

private:
    // Start's steps before the main loop; false when the start ends early.
    bool StartUp();
    template <class T, SingletonReset Mode>
    friend class Singleton;

    LoggerManager();
    // Tests: the signal flags back to none, and the links with pvocd that a
    // stop cut usable again.
    static void ClearSignalFlags();
    LoggerManager(const LoggerManager&) = delete;
    LoggerManager& operator=(const LoggerManager&) = delete;

    // Start-up steps.
    void DeleteExpiredDatabase();
    void StartServer();
    void StartOutputControlServer();
    void StartWdog();
    void SetupSelfConsumptionControl();
    void StartPohThread();
    void StartFlushTimer();

    // Main loop.
    void RunMainLoop();
    // Sleeps until a stop request, or until a pass of 500 ms that the first
    // power signal opens is over.
    void SleepUntilSignal();
    // Writes the message of every notice raised by a handler, once.
    void WriteNotices();
    void HandlePowerSignals();
    void PowerOffStateWork();
    void PowerOnStateWork(bool restart_logging);

    // Logging, with logging_mutex_ held.
    void StartLoggingLocked();
    void StopLoggingLocked();

    // Timers and threads.
    void StartContactInputTimer();
    void StopContactInputTimer();
    void OnContactInputTimer(Poco::Timer& timer);
    void OnFlushTimer(Poco::Timer& timer);
    void StopFlushTimer();
    void PohThreadProc();
    // Waits up to that long for Stop; true when Stop came.
    bool WaitPohStop(long milliseconds);
    void StopPohThread();
    void StopRequestChannel();

    // Shutdown steps.
    void EndWaitsForStop();
    void StopUploadThreads();
    void StopWdog();
    void KillServer();
    void KillOutputControlServer();
    void Kill();

    std::unique_ptr<LoggerServer> logger_server_;
    std::unique_ptr<Watchdog> watchdog_;
    std::unique_ptr<CloudSyncController> cloud_sync_controller_;
    std::unique_ptr<Channel> request_channel_;
    std::unique_ptr<Poco::Timer> flush_timer_;
    std::unique_ptr<Poco::Thread> poh_thread_;
    std::unique_ptr<Poco::RunnableAdapter<LoggerManager>> poh_runnable_;
    std::unique_ptr<Poco::Thread> output_control_server_thread_;
    std::unique_ptr<OutputControlServer> output_control_server_;
    std::unique_ptr<Poco::Timer> contact_input_timer_;
    Poco::LocalDateTime contact_timer_time_;

    std::atomic<bool> running_{false};
    std::atomic<std::uint8_t> edit_state_{0};
    std::atomic<bool> in_power_off_{false};
    std::atomic<bool> reboot_sequence_requested_{false};
    std::atomic<bool> first_logging_{true};
    std::atomic<bool> logging_{false};
    // Set when Stop begins; StartLogging and StopLogging refuse from then on.
    bool stopping_ = false;
    std::atomic<bool> left_threads_running_{false};

    // Serialises StartLogging, StopLogging and the power work; guards the
    // contact-input timer. Never held while logging only.
    std::mutex logging_mutex_;
    // Guards request_channel_ against PushRequest during Stop.
    std::mutex channel_mutex_;
    // Lets Stop wake the power-outage history thread out of its waits.
    std::mutex poh_mutex_;
    std::condition_variable poh_cv_;
    bool poh_stop_ = false;
};

}  // namespace orvf
