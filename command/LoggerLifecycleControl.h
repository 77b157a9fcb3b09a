#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class ByteDataHolder;
class RS485DeviceConnectionResult;
class RS485DeviceScanInfo;
class RS485DeviceSerialResult;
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

    // ---- Device operations of the operator's device commands ----
    // Each default answers as when no device can be reached, so that a
    // logger core without them (or a test's) refuses instead of failing.
    using DeviceParameters = std::map<std::string, std::string>;
    using ConnectionResults = std::vector<std::shared_ptr<RS485DeviceConnectionResult>>;
    using DataBlocks = std::vector<std::vector<std::uint8_t>>;

    // What a running device controller knows of its communication.
    struct DeviceCommunication {
        std::int32_t channel = 0;
        std::int32_t address = 0;
        bool communication_error = false;
        bool has_responded = false;
    };

    // A raw command (an int16 length, then the frame) to a device of running
    // logging; its 441-byte result slot, or empty when nothing came back.
    // Returns once the exchange has ended.
    virtual std::shared_ptr<ByteDataHolder> SendDeviceCommand(std::int32_t channel, std::int32_t address,
                                                              const std::vector<std::uint8_t>& command);
    // The device controllers of running logging, RS-485 ones first, then
    // the ECHONET Lite ones (channel 4, their address numbers); empty while
    // logging is stopped.
    virtual std::vector<DeviceCommunication> GetDeviceCommunications();
    virtual void ConfirmDeviceCommunication(ConnectionResults& results);
    // Empty when no probe could be made.
    virtual std::shared_ptr<RS485DeviceScanInfo> GetDeviceConnectionInfo(const DeviceParameters& parameters);
    // Empty when no read could be made.
    virtual std::shared_ptr<RS485DeviceSerialResult> GetSrlFromDev(const DeviceParameters& parameters);
    // 1 when the device was asked to restart.
    virtual int RestartPcs(std::int32_t channel, std::int32_t address);
    // 1 when every PCS echoed the operation of that mode.
    virtual int ControlPcsCollectively(const std::string& mode);
    // 1 when the device echoed every block, in order; logging runs again
    // afterwards when it ran before.
    virtual int SendDeviceSettingCommand(std::int32_t channel, std::int32_t address, const DataBlocks& blocks,
                                         const std::vector<std::int32_t>& sizes);

    // One property of a logged ECHONET Lite device, named by the keys
    // "ClassCode", "MakerCode", "Serial" and "EPC": "0x" and its hex digits,
    // or empty when nothing was read. Returns once the exchange has ended.
    virtual std::string ReadFromEchonetDevice(const DeviceParameters& parameters);
    // The same device and property, "WriteData" written: 1 when the device
    // took it, 0 otherwise.
    virtual int WriteToEchonetDevice(const DeviceParameters& parameters);

    // Starts the output-control device control when output control is now
    // enabled and it does not run yet; 1 when it runs afterwards.
    virtual int StartOutputControlLogging();

    // Replaces the registered implementation; null removes it.
    static void Register(std::shared_ptr<LoggerLifecycleControl> control);
    // The registered implementation, kept alive for the caller; may be null.
    static std::shared_ptr<LoggerLifecycleControl> Get();
};

}  // namespace orvf
