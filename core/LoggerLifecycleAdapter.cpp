/*
 * Carries out the commands' lifecycle and device operations by forwarding them to three places:
 * process-wide state goes to LoggerManager, device traffic to LoggingManager, and immediate alert
 * mails to a short-lived AlertMailManager. The adapter keeps no state and takes no lock of its
 * own, so ordering and refusals are decided by the managers. Only a few methods add work here:
 * SendDeviceCommand turns an asynchronous reply into a blocking call, GetDeviceCommunications
 * gathers one list from two kinds of controllers, and SendLoggerAlertMailNow replaces a missing
 * result.
 */
#include "core/LoggerLifecycleAdapter.h"

#include <future>

#include "core/AlertMailManager.h"
#include "core/LoggerManager.h"
#include "core/LoggingManager.h"
#include "echonet/EchonetChannelController.h"
#include "echonet/EchonetDeviceController.h"
#include "echonet/EchonetDeviceError.h"
#include "echonet/EchonetLoggingInfoDevice.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/LoggerLog.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceScanInfo.h"
#include "rs485/RS485DeviceSerialResult.h"
#include "upload/SendRequestResult.h"

namespace orvf {

LoggerLifecycleAdapter::LoggerLifecycleAdapter() = default;

LoggerLifecycleAdapter::~LoggerLifecycleAdapter() = default;

// The manager refuses this once a stop is requested. During a power outage it marks logging as
// wanted and leaves the summary and device logging to the power-on work.
void LoggerLifecycleAdapter::StartLogging() { LoggerManager::GetInstance()->StartLogging(); }

// Runs under the manager's logging mutex, so it waits for power work or another start or stop in
// progress. Logging stopped this way stays stopped when power returns.
void LoggerLifecycleAdapter::StopLogging() { LoggerManager::GetInstance()->StopLogging(); }

// The manager sets the reboot flag before it stops logging; a start-up still in progress that then
// reaches its check of the flag gives up instead of starting to log.
void LoggerLifecycleAdapter::StartRebootSequence() { LoggerManager::GetInstance()->StartRebootSequence(); }

void LoggerLifecycleAdapter::CancelRebootSequence() { LoggerManager::GetInstance()->CancelRebootSequence(); }

// Static on the manager, so no instance is created for it. Unless a test handler is set, it sends
// SIGTERM to the daemon's own process id, and the shutdown itself follows on the main thread after
// this call.
void LoggerLifecycleAdapter::KillLoggerProcess() { LoggerManager::KillLoggerProcess(); }

std::uint8_t LoggerLifecycleAdapter::GetEditState() { return LoggerManager::GetInstance()->GetEditState(); }

// Blocks the calling thread until the reply slot is filled or the wait limit passes. Null covers
// both a request that got no valid slot and a time-out; only the time-out is logged here.
std::shared_ptr<ByteDataHolder> LoggerLifecycleAdapter::SendDeviceCommand(std::int32_t channel, std::int32_t address,
                                                                          const std::vector<std::uint8_t>& command) {
    LoggingManager* logging = LoggingManager::GetInstance();
    const LoggingManager::PendingSlot pending = logging->SendDeviceCommand(
        channel, address, command.data(), static_cast<std::int32_t>(command.size()));
    if (!pending.valid()) return nullptr;
    // The slot comes at the latest when the exchange's deadlines pass or the
    // channel stops; the limit only guards against a request that is lost.
    if (pending.wait_for(logging->GetOneShotWaitLimit()) != std::future_status::ready) {
        LoggerLog::Warning("LgMgr", "SendDeviceCommand result wait time-out");
        return nullptr;
    }
    // The slot is ready at this point, so this does not block.
    return pending.get();
}

std::vector<LoggerLifecycleControl::DeviceCommunication> LoggerLifecycleAdapter::GetDeviceCommunications() {
    std::vector<DeviceCommunication> devices;
    LoggingManager* logging = LoggingManager::GetInstance();
    // The copies keep the controllers alive while a stop lets them go.
    const auto controllers = logging->GetChannelControllers();
    const auto echonet = logging->GetEchonetChannelController();
    // A list lent to a setting series is no running logging.
    if (!logging->IsLogging()) return devices;
    // Either list may be null, and so may single entries; those are skipped rather than reported.
    if (controllers) {
        for (const auto& controller : *controllers) {
            if (!controller) continue;
            for (const auto& device : controller->GetDeviceControllers()) {
                if (!device) continue;
                DeviceCommunication entry;
                entry.channel = device->GetChannelNumber();
                entry.address = device->GetAddress();
                // A device without an error object is still listed, with communication_error
                // false. With an error object, only a communication error sets the flag; another
                // kind of device error leaves it false.
                const RS485DeviceError* error = device->GetDeviceError();
                entry.communication_error = error != nullptr && error->IsCommunicationError();
                entry.has_responded = device->HasReceivedResponse();
                devices.push_back(entry);
            }
        }
    }
    if (echonet) {
        for (const auto& device : echonet->GetDeviceControllers()) {
            if (!device) continue;
            const auto logging_device = device->GetLoggingDevice();
            const EchonetDeviceError* error = device->GetDeviceError();
            // Unlike the RS-485 loop above, a device without an error object is left out
            // altogether, as is one without a logging device, since the address comes from there.
            if (!logging_device || error == nullptr) continue;
            DeviceCommunication entry;
            // ECHONET devices share this one fixed channel number, so within it only the address
            // tells them apart.
            entry.channel = LoggingInfoChannel::kEchonetChannelNumber;
            entry.address = logging_device->GetAddressNo();
            entry.communication_error = error->IsCommunicationError();
            entry.has_responded = device->HasReceivedResponse();
            devices.push_back(entry);
        }
    }
    return devices;
}

void LoggerLifecycleAdapter::ConfirmDeviceCommunication(ConnectionResults& results) {
    LoggingManager::GetInstance()->ConfirmDeviceCommunication(results);
}

std::shared_ptr<RS485DeviceScanInfo> LoggerLifecycleAdapter::GetDeviceConnectionInfo(
    const DeviceParameters& parameters) {
    return LoggingManager::GetInstance()->GetDeviceConnectionInfo(parameters);
}

std::shared_ptr<RS485DeviceSerialResult> LoggerLifecycleAdapter::GetSrlFromDev(const DeviceParameters& parameters) {
    return LoggingManager::GetInstance()->GetSrlFromDev(parameters);
}

int LoggerLifecycleAdapter::RestartPcs(std::int32_t channel, std::int32_t address) {
    return LoggingManager::GetInstance()->RestartPcs(channel, address);
}

int LoggerLifecycleAdapter::ControlPcsCollectively(const std::string& mode) {
    return LoggingManager::GetInstance()->ControlPcsCollectively(mode);
}

std::string LoggerLifecycleAdapter::ReadFromEchonetDevice(const DeviceParameters& parameters) {
    return LoggingManager::GetInstance()->ReadFromEchonetDevice(parameters);
}

int LoggerLifecycleAdapter::WriteToEchonetDevice(const DeviceParameters& parameters) {
    return LoggingManager::GetInstance()->WriteToEchonetDevice(parameters);
}

int LoggerLifecycleAdapter::StartOutputControlLogging() {
    return LoggingManager::GetInstance()->StartOutputControlLogging();
}

int LoggerLifecycleAdapter::SendDeviceSettingCommand(std::int32_t channel, std::int32_t address,
                                                     const DataBlocks& blocks,
                                                     const std::vector<std::int32_t>& sizes) {
    return LoggingManager::GetInstance()->SendDeviceSettingCommand(channel, address, blocks, sizes);
}

void LoggerLifecycleAdapter::SetEditState(std::uint8_t state) { LoggerManager::GetInstance()->SetEditState(state); }

// Blocks while the script runs. The manager tries it up to three times, ending at the first exit
// status 0 or when a stop is requested, and does nothing when no script is set.
void LoggerLifecycleAdapter::RunPostCloudCooperationScript() {
    LoggerManager::GetInstance()->RunPostCloudCooperationScript();
}

// The boot check sends the same kind of report: status "2" with the identifier after a restart
// following an update, and "3" with identifier and detail after a failed one.
bool LoggerLifecycleAdapter::SendAppVersion(const std::string& status, const std::string& identifier,
                                            const std::string& detail) {
    return LoggerManager::GetInstance()->SendAppVersion(status, identifier, detail);
}

// With no watchdog running, or when it declines, the manager logs an error; the caller is not
// told.
void LoggerLifecycleAdapter::StopProhibitedWatchdog() { LoggerManager::GetInstance()->StopProhibitedWatchdog(); }

std::shared_ptr<SendRequestResult> LoggerLifecycleAdapter::SendLoggerAlertMailNow(
    const std::string& level, const std::string& error_code, const std::string& description,
    const std::string& pcs_name, const std::string& device_name, const std::string& contact_number,
    const std::string& contact_name) {
    // The mail manager is a temporary made for this level and lives only until the call returns.
    // The mail does not pass through the logger manager's request channel.
    std::shared_ptr<SendRequestResult> result = AlertMailManager(level).SendLoggerAlertMailNow(
        error_code, description, pcs_name, device_name, contact_number, contact_name);
    // A null result becomes one with kCodeNotRun, so callers can read the code without a null
    // check.
    return result ? result : std::make_shared<SendRequestResult>(SendRequestResult::kCodeNotRun);
}

}  // namespace orvf
