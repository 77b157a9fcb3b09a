/*
 * Declares the implementation of LoggerLifecycleControl that lets command code steer the logger
 * without depending on its managers. The LoggerManager constructor registers one shared instance,
 * and every call then reaches the managers through their singletons. There are no data members, so
 * the object adds no shared state of its own; thread safety rests on the managers behind it.
 */
#pragma once

#include <cstdint>

#include "command/LoggerLifecycleControl.h"

namespace orvf {

// The commands' way to the logger manager, registered by it.
class LoggerLifecycleAdapter : public LoggerLifecycleControl {
public:
    LoggerLifecycleAdapter();
    ~LoggerLifecycleAdapter() override;

    // Nothing is returned, so a refusal during shutdown shows only in the log.
    void StartLogging() override;
    void StopLogging() override;
    void StartRebootSequence() override;
    // Withdraws the reboot request only; logging that StartRebootSequence stopped is not started
    // again.
    void CancelRebootSequence() override;
    void KillLoggerProcess() override;
    std::uint8_t GetEditState() override;

    // The device operations, through the logging manager.
    std::shared_ptr<ByteDataHolder> SendDeviceCommand(std::int32_t channel, std::int32_t address,
                                                      const std::vector<std::uint8_t>& command) override;
    // Gives a snapshot with RS-485 devices first and ECHONET devices after them, empty while
    // logging is not running.
    std::vector<DeviceCommunication> GetDeviceCommunications() override;
    void ConfirmDeviceCommunication(ConnectionResults& results) override;
    std::shared_ptr<RS485DeviceScanInfo> GetDeviceConnectionInfo(const DeviceParameters& parameters) override;
    std::shared_ptr<RS485DeviceSerialResult> GetSrlFromDev(const DeviceParameters& parameters) override;
    int RestartPcs(std::int32_t channel, std::int32_t address) override;
    int ControlPcsCollectively(const std::string& mode) override;
    int StartOutputControlLogging() override;
    std::string ReadFromEchonetDevice(const DeviceParameters& parameters) override;
    int WriteToEchonetDevice(const DeviceParameters& parameters) override;
    int SendDeviceSettingCommand(std::int32_t channel, std::int32_t address, const DataBlocks& blocks,
                                 const std::vector<std::int32_t>& sizes) override;
    // Only stores the value for GetEditState to return; the logger manager starts no work on a
    // change.
    void SetEditState(std::uint8_t state) override;
    void RunPostCloudCooperationScript() override;
    bool SendAppVersion(const std::string& status, const std::string& identifier,
                        const std::string& detail) override;
    void StopProhibitedWatchdog() override;
    // The result is never null, even when the mail manager returns none.
    std::shared_ptr<SendRequestResult> SendLoggerAlertMailNow(const std::string& level, const std::string& error_code,
                                                              const std::string& description,
                                                              const std::string& pcs_name,
                                                              const std::string& device_name,
                                                              const std::string& contact_number,
                                                              const std::string& contact_name) override;
};

}  // namespace orvf
