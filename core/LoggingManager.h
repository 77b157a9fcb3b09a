#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/StatusLogData.h"
#include "foundation/Singleton.h"

namespace orvf {

class BoardInterface;
class ByteDataHolder;
class DiDoController;
class EchonetChannelController;
class OutputControlRs485DeviceManager;
class RS485ChannelController;
class RS485DeviceConnectionResult;
class RS485DeviceScanInfo;
class RS485DeviceSerialResult;
class TimeStamp;
class XmlDataChannelList;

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
//
// It also carries the one-shot device operations of the operator commands.
// They run one at a time (operation_mutex_, always taken before
// lifecycle_mutex_). The connection check, the serial read and the scan run
// short-lived controllers of their own beside logging and never touch the
// members; the setting commands and the collective PCS control stop logging,
// lend the controller list to their short-lived controllers and start
// logging again, all under lifecycle_mutex_, so no start or stop comes in
// between. The raw command and the restart only read the running list. Every
// wait for a device ends: an exchange has its deadlines, a one-shot state
// hands its failure value when its channel ends, and beyond that each wait
// gives up after the one-shot wait limit and stops its channel.
class LoggingManager {
public:
    using ControllerList = std::vector<std::shared_ptr<RS485ChannelController>>;
    using ParameterMap = std::map<std::string, std::string>;
    // A raw command's reply: the device's 441-byte result slot, or an empty
    // pointer when the exchange failed. Invalid when nothing was sent.
    using PendingSlot = std::shared_future<std::shared_ptr<ByteDataHolder>>;
    using ConnectionResults = std::vector<std::shared_ptr<RS485DeviceConnectionResult>>;
    using DataBlocks = std::vector<std::vector<std::uint8_t>>;

    // Longest wait for one result of a one-shot operation: beyond the
    // deadlines of the exchanges a result can need (two cycles of a scan).
    static constexpr std::chrono::milliseconds kDefaultOneShotWaitLimit{60000};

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

    // ---- One-shot device operations ----

    // Whether every configured device answers: a short-lived controller per
    // channel, all started before the first wait; the channels' lists are
    // appended in channel order.
    void ConfirmDeviceCommunication(ConnectionResults& results);
    // The serial number of the device the parameters name ("Manufacture",
    // "ModelName", "ModelVersion", "ChannelNumber", "485Address",
    // "ModbusAddress"): code 0 read, 1 no definition or no channel, 3 the
    // definition reads no serial, 4 no result; a device's own failure code
    // (7 time-out, 8 reception error) passes through.
    std::shared_ptr<RS485DeviceSerialResult> GetSrlFromDev(const ParameterMap& parameters);
    // Which definition of the maker (narrowed by model and version) answers
    // at the address: the first scan with code 0, else code 5.
    std::shared_ptr<RS485DeviceScanInfo> GetDeviceConnectionInfo(const ParameterMap& parameters);
    // A raw command (an int16 length, then the frame) to a device of a
    // running channel; invalid when logging does not run, there is no such
    // device or the command does not fit.
    PendingSlot SendDeviceCommand(std::int32_t channel, std::int32_t address, const std::uint8_t* bytes,
                                  std::int32_t length);
    // Asks a device of a running channel to restart: 1 asked, 0 no logging,
    // no such channel or device, or no restart operation.
    int RestartPcs(std::int32_t channel, std::int32_t address);
    // Logging stopped, the blocks sent in order to the device, logging
    // started again when it ran: 1 when every block's reply echoed it, 0
    // otherwise (a failed block ends the series).
    int SendDeviceSettingCommand(std::int32_t channel, std::int32_t address, const DataBlocks& blocks,
                                 const std::vector<std::int32_t>& sizes);
    // The series itself, on a short-lived controller of the channel; refused
    // (0) while a controller list exists, since it lends that list.
    int DeviceSettingConnection(std::int32_t channel, std::int32_t address, const DataBlocks& blocks,
                                const std::vector<std::int32_t>& sizes);
    // A setting command to a device of the lent list, with the channel's
    // number, baud-rate code and the device's port entry; invalid when
    // nothing was sent.
    PendingSlot SendCommandDeviceSettingConnection(std::int32_t channel, std::int32_t address, std::int32_t baud,
                                                   const std::uint8_t* bytes, std::int32_t length);
    // The PCSs' self-consumption settings sent again, as after a reboot of
    // the PCSs: each PCS with an output-control sequence runs it once, on a
    // short-lived controller per channel with PCSs beside logging. True when
    // every such PCS finished its sequence within three cycles (also when no
    // PCS has one), false otherwise or without plant settings.
    bool RebootDeviceSelfConsumptionSetting();
    // The operation mode sent to every device whose definition is a PCS
    // and has that mode, on short-lived controllers with logging stopped;
    // logging starts again when it ran. 1 when every reply echoed its
    // command (also when there was nothing to send), else 0.
    int ControlPcsCollectively(const std::string& mode);

    // The longest wait for one result (tests shorten it).
    void SetOneShotWaitLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds GetOneShotWaitLimit() const { return OneShotWaitLimit(); }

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
    // Runs the body with both locks held and logging stopped, and starts
    // logging again afterwards when it ran, whatever the body gives: its
    // result, 0 when it threw.
    int WithLoggingStopped(const char* name, const std::function<int()>& body);
    // With operation_mutex_ and lifecycle_mutex_ held.
    int DeviceSettingConnectionLocked(std::int32_t channel, std::int32_t address, const DataBlocks& blocks,
                                      const std::vector<std::int32_t>& sizes);
    int ControlPcsCollectivelyLocked(const std::string& mode);
    // Waits for a reply of the lent list's device and checks its echo.
    bool CheckSettingReply(const PendingSlot& pending, const std::shared_ptr<ByteDataHolder>& sent,
                           std::int32_t channel, std::int32_t address);
    // Puts the controller into the lent list (a new snapshot) and starts it.
    void LendAndStart(const std::shared_ptr<RS485ChannelController>& controller);
    // The settings' channels for an operation that lends the controller
    // list; null (logged) when there are none or logging still holds it.
    std::shared_ptr<const XmlDataChannelList> ChannelsToLend(const char* name);
    std::chrono::milliseconds OneShotWaitLimit() const;

    // One one-shot operation at a time; taken before lifecycle_mutex_.
    std::mutex operation_mutex_;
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
    std::atomic<std::int64_t> one_shot_wait_limit_ms_{kDefaultOneShotWaitLimit.count()};
};

}  // namespace orvf
