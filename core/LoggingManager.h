#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/StatusLogData.h"
#include "foundation/Singleton.h"

namespace orvf {

class BoardInterface;
class DiDoController;
class EchonetChannelController;
class OutputControlRs485DeviceManager;
class RS485ChannelController;
class TimeStamp;

// Starts and stops all field communication: one RS-485 channel controller
// per configured RS-485 or LAN channel with devices to log, the ECHONET
// Lite channel controller, the contact-input controller, then the
// self-consumption control or the output-control device manager. Each start
// reloads from the status log the device errors still unrecovered, so that
// the device controllers and the output control continue them instead of
// reporting them again. It also routes a detected backward flow to the
// running channel controllers and forwards ECHONET Lite reads and writes
// and the error-rate lines.
//
// Threads: start, stop and the output-control start come from the main
// thread (start-up, power work) and from command threads; they are
// serialised by lifecycle_mutex_, which they hold while they start and stop
// the controllers. Readers (the backward-flow handling on the contact-input
// timer, the error-rate lines on the summary timer, the wake-up request of
// the analog control, the getters on device and command threads) never take
// that lock: they copy the shared pointers under members_mutex_, which is
// held only for the copy, and work on the copies. So a reader keeps valid
// controllers while a stop runs, and a controller thread that calls back in
// while a stop joins it never waits for the stop.
class LoggingManager {
public:
    using ControllerList = std::vector<std::shared_ptr<RS485ChannelController>>;
    using ParameterMap = std::map<std::string, std::string>;

    virtual ~LoggingManager();

    static LoggingManager* GetInstance();
    static void ResetInstanceForTest();

    // Reloads the unrecovered errors, then, when the plant settings are
    // loaded and logging does not run, starts the controllers in their
    // order. The result is that of the output-control start (0 otherwise).
    int StartLogging();
    // Stops what StartLogging started, in reverse order; the PCSs are told
    // 0 % first when self-consumption control is on.
    void StopLogging();
    // Device errors (levels "1", "2") and output-control errors ("9") of the
    // last 14 days whose recovery is not in the status log.
    void LoadUnrecoveredErrFromDatBase();

    bool HasUnrecoveredStatusError() const;
    StatusLogData GetUnrecoveredStatusLog() const;
    std::vector<StatusLogData> GetUnrecoveredDeviceErrors() const;

    // The running channel controllers as one unchanging list; null while
    // logging is stopped. The caller may keep it past a stop.
    std::shared_ptr<const ControllerList> GetChannelControllers() const;
    std::shared_ptr<EchonetChannelController> GetEchonetChannelController() const;
    std::shared_ptr<DiDoController> GetDiDoController() const;
    // Empty when output control is not running.
    std::shared_ptr<OutputControlRs485DeviceManager> GetOutputControlRs485DeviceManager() const;

    // After a detected backward flow: zero output or a pending stop action
    // on every device controller. 1 handled, 0 not.
    int HandleBackwardFlow();
    // Starts the output-control device manager when output control is
    // enabled and none runs; 1 when one runs afterwards, else 0.
    int StartOutputControlLogging();

    // 0 / "" without a running ECHONET Lite controller.
    int WriteToEchonetDevice(const ParameterMap& parameters);
    std::string ReadFromEchonetDevice(const ParameterMap& parameters);
    // Every running channel controller, then the ECHONET Lite controller,
    // writes its error-rate lines for the time.
    void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time);
    // The analog self-consumption control asks for an immediate cycle.
    void RequestExecute();

    // Whether logging was started and not stopped.
    bool IsLogging() const;

    // The board whose contact inputs the next start watches (a NoBoard until
    // one is given); a running watch keeps the one it has.
    void SetBoard(std::shared_ptr<BoardInterface> board);
    std::shared_ptr<BoardInterface> GetBoard() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    LoggingManager();
    LoggingManager(const LoggingManager&) = delete;
    LoggingManager& operator=(const LoggingManager&) = delete;

    // The member as it is now, copied under members_mutex_.
    template <class T>
    std::shared_ptr<T> Copy(const std::shared_ptr<T>& member) const;
    // Puts value in the member under members_mutex_; the old one is let go
    // after the lock.
    template <class T>
    void Replace(std::shared_ptr<T>& member, std::shared_ptr<T> value);
    // When the member is set: stop(*member), then the member is emptied.
    template <class T, class Stop>
    void StopAndRelease(std::shared_ptr<T>& member, const std::string& what, Stop stop);

    // With lifecycle_mutex_ held.
    int StartLoggingLocked();
    void StopLoggingLocked();
    int StartOutputControlLoggingLocked();

    // Serialises the starts and stops; never taken by readers.
    std::mutex lifecycle_mutex_;
    // Guards the members below for a copy or a replacement only; nothing is
    // called while it is held.
    mutable std::mutex members_mutex_;

    std::shared_ptr<const ControllerList> rs485_channel_controller_list_;
    std::shared_ptr<EchonetChannelController> echonet_channel_controller_;
    std::shared_ptr<OutputControlRs485DeviceManager> output_control_device_manager_;
    std::shared_ptr<DiDoController> dido_controller_;
    std::shared_ptr<BoardInterface> board_;
    std::atomic<bool> logging_{false};
    std::vector<StatusLogData> unrecovered_device_errors_;
    StatusLogData last_unrecovered_status_log_;
    bool has_unrecovered_status_error_ = false;
};

}  // namespace orvf
