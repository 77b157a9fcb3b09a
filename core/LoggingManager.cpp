#include "core/LoggingManager.h"

#include <Poco/Exception.h>

#include <exception>
#include <utility>

#include "control/OutputControlManager.h"
#include "control/OutputControlRs485DeviceManager.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggerManager.h"
#include "core/OrvalenLoggerStateManager.h"
#include "database/StatusLogDataBase.h"
#include "devicedef/DeviceOperationFactory.h"
#include "echonet/EchonetChannelController.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "core/ContactWatchCoreOutlets.h"
#include "platform/NoBoard.h"
#include "rs485/DiDoController.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/LoggingInfoDevice.h"
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485ChannelStateLogging.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannelList.h"

namespace orvf {

namespace {

const std::string kTag = "LgMgr";
// Days back, from today's 00:00 UTC, that the unrecovered errors are read.
const std::int32_t kUnrecoveredDays = 14;

// Runs one step on one controller: a failure is logged and the other
// controllers are started or stopped regardless.
template <class Step>
void RunStep(const std::string& what, Step step) {
    try {
        step();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, what + " fail. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, what + " fail. [" + std::string(e.what()) + "]");
    }
}

// Every channel of the settings in list order; null for the ECHONET Lite
// channel and for a channel without a device to log.
std::vector<std::unique_ptr<LoggingInfoChannel>> DescribeChannels(const XmlDataChannelList& channels) {
    std::vector<std::unique_ptr<LoggingInfoChannel>> descriptions;
    for (const auto& channel : channels.GetChannels()) {
        descriptions.push_back(channel ? LoggingInfoChannel::Create(*channel) : nullptr);
    }
    return descriptions;
}

// True while no device to log names an emergency-stop mode of its own.
bool NoDeviceStopsItself(const std::vector<std::unique_ptr<LoggingInfoChannel>>& descriptions) {
    for (const auto& description : descriptions) {
        if (!description) continue;
        for (const auto& device : description->GetDevices()) {
            if (device && device->GetEmergencyStopMode() != 0) return false;
        }
    }
    return true;
}

}  // namespace

template <class T>
std::shared_ptr<T> LoggingManager::Copy(const std::shared_ptr<T>& member) const {
    std::lock_guard<std::mutex> lock(members_mutex_);
    return member;
}

template <class T>
void LoggingManager::Replace(std::shared_ptr<T>& member, std::shared_ptr<T> value) {
    {
        std::lock_guard<std::mutex> lock(members_mutex_);
        member.swap(value);
    }
    // value holds the old one now and lets it go outside the lock: a last
    // owner's destructor may join threads that read these members.
}

template <class T, class Stop>
void LoggingManager::StopAndRelease(std::shared_ptr<T>& member, const std::string& what, Stop stop) {
    const std::shared_ptr<T> current = Copy(member);
    if (!current) return;
    RunStep(what, [&] { stop(*current); });
    Replace(member, std::shared_ptr<T>());
}

LoggingManager::LoggingManager() : board_(std::make_shared<NoBoard>()) {}

LoggingManager::~LoggingManager() = default;

LoggingManager* LoggingManager::GetInstance() { return Singleton<LoggingManager>::Get(); }

void LoggingManager::ResetInstanceForTest() { Singleton<LoggingManager>::Reset(); }

// ---- Start and stop ----

int LoggingManager::StartLogging() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    return StartLoggingLocked();
}

int LoggingManager::StartLoggingLocked() {
    LoadUnrecoveredErrFromDatBase();
    const std::shared_ptr<const XmlDataChannelList> channels = SystemSettingXmlManager::GetInstance()->GetChannelList();
    if (!channels || logging_) return 0;
    // Definition files replaced or deleted since the last start (by command
    // or by the device-file synchronisation) are read afresh by the devices
    // described below; devices of an earlier run keep their models until
    // they go.
    DeviceOperationFactory::GetInstance()->ForgetParsedDefinitions();

    if (LoggerManager::IsFirstLoggingIfBuilt()) {
        OrvalenLoggerStateManager* states = OrvalenLoggerStateManager::GetInstance();
        LoggerLog::Debug(kTag, "IsFirstLogging backward:" + std::to_string(states->GetBackwardFlowState()));
        states->ClearBackwardFlowState();
    }

    SelfConsumptionControl* self_consumption = SelfConsumptionControl::GetInstance();
    const bool self_consumption_on = self_consumption->IsEnabled();
    std::vector<std::unique_ptr<LoggingInfoChannel>> descriptions = DescribeChannels(*channels);
    if (self_consumption_on) self_consumption->SetDeviceCheckFlag(NoDeviceStopsItself(descriptions));

    auto controllers = std::make_shared<ControllerList>();
    for (auto& description : descriptions) {
        if (!description || description->GetDevices().empty()) continue;
        RunStep("RS485ChannelController Start", [&] {
            auto controller = std::make_shared<RS485ChannelController>(std::move(description));
            controller->SetChannelState(std::make_unique<RS485ChannelStateLogging>());
            controllers->push_back(controller);
            controller->Start();
        });
    }
    Replace(rs485_channel_controller_list_, std::shared_ptr<const ControllerList>(controllers));

    RunStep("EchonetChannelController Start", [&] {
        auto echonet = std::make_shared<EchonetChannelController>();
        Replace(echonet_channel_controller_, echonet);
        echonet->Start();
    });
    RunStep("DiDoController StartTimer", [&] {
        auto dido = std::make_shared<DiDoController>(GetBoard(), std::make_shared<ContactWatchCoreOutlets>());
        Replace(dido_controller_, dido);
        dido->StartTimer();
    });

    int result = 0;
    if (self_consumption_on) {
        LoggerLog::Debug(kTag, "use SCCtl");
        RunStep("SelfConsumptionControl StartLogging", [&] { self_consumption->StartLogging(); });
    } else {
        result = StartOutputControlLoggingLocked();
    }
    logging_ = true;
    return result;
}

int LoggingManager::StartOutputControlLogging() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    return StartOutputControlLoggingLocked();
}

int LoggingManager::StartOutputControlLoggingLocked() {
    LoggerLog::Debug(kTag, "OCCtl StartLogging");
    if (GetOutputControlRs485DeviceManager()) return 1;
    if (!OutputControlManager::GetInstance()->IsOutputControlEnabled()) return 0;
    LoggerLog::Debug(kTag, "use OCCtl");
    RunStep("OutputControlRs485DeviceManager StartLogging", [&] {
        // The pseudo device takes over an internal error an earlier run left
        // open; the status log is read here, above its layer.
        auto manager = std::make_shared<OutputControlRs485DeviceManager>([this](std::string* detect_time) {
            if (!HasUnrecoveredStatusError()) return false;
            if (detect_time != nullptr) *detect_time = GetUnrecoveredStatusLog().time;
            return true;
        });
        Replace(output_control_device_manager_, manager);
        manager->StartLogging();
    });
    return GetOutputControlRs485DeviceManager() ? 1 : 0;
}

void LoggingManager::StopLogging() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    StopLoggingLocked();
}

void LoggingManager::StopLoggingLocked() {
    SelfConsumptionControl* self_consumption = SelfConsumptionControl::GetInstance();
    RunStep("SelfConsumptionControl StopLogging", [&] { self_consumption->StopLogging(); });

    StopAndRelease(output_control_device_manager_, "OutputControlRs485DeviceManager StopLogging",
                   [](OutputControlRs485DeviceManager& manager) { manager.StopLogging(); });
    StopAndRelease(dido_controller_, "DiDoController Stop", [](DiDoController& dido) { dido.Stop(); });

    if (const auto controllers = GetChannelControllers()) {
        for (const auto& controller : *controllers) controller->ClearRunning();
        if (self_consumption->IsEnabled()) {
            // The PCSs get 0 % at once; the stored rate comes back without
            // a broadcast, so they stay at 0 % until logging starts again.
            const float rate = self_consumption->GetOutputRate();
            self_consumption->SetOutputZeroRate();
            for (const auto& controller : *controllers) {
                RunStep("RS485ChannelController ForceBroadcast", [&] { controller->ForceBroadcast(); });
            }
            self_consumption->SetOutputRate(rate);
        }
        for (const auto& controller : *controllers) {
            RunStep("RS485ChannelController Stop", [&] { controller->Stop(); });
        }
        Replace(rs485_channel_controller_list_, std::shared_ptr<const ControllerList>());
    }

    StopAndRelease(echonet_channel_controller_, "EchonetChannelController Stop",
                   [](EchonetChannelController& echonet) { echonet.Stop(); });
    logging_ = false;
}

bool LoggingManager::IsLogging() const { return logging_; }

// ---- Unrecovered errors ----

void LoggingManager::LoadUnrecoveredErrFromDatBase() {
    const std::unique_ptr<TimeStamp> now = TimeStamp::Now();
    const std::unique_ptr<TimeStamp> from = TimeStamp::DayStart(*now, -kUnrecoveredDays);
    const std::vector<StatusLogData> rows = StatusLogDataBase::GetInstance()->GetDatFromDateAndLogLevel(
        *from, *now, {kErrorLevel1, kErrorLevel2, kErrorLevelR, kErrorLevel9, kErrorLevelR9});
    if (rows.empty()) {
        LoggerLog::Info(kTag, "LoadUnrecoveredErrFromDatBase : dev no err.");
        return;
    }

    // A recovery of either kind closes its key in both maps: a device error
    // and an output-control error of one physical id and code recover each
    // other.
    using Key = std::pair<std::string, std::string>;
    std::map<Key, StatusLogData> device_errors;
    std::map<Key, StatusLogData> status_errors;
    StatusLogData last_status_error;
    for (const StatusLogData& row : rows) {
        const Key key(row.physicalId, row.errorCode);
        if (row.errorLevel == kErrorLevel1 || row.errorLevel == kErrorLevel2) {
            device_errors[key] = row;
        } else if (row.errorLevel == kErrorLevel9) {
            status_errors[key] = row;
            last_status_error = row;
        } else if (row.errorLevel == kErrorLevelR || row.errorLevel == kErrorLevelR9) {
            device_errors.erase(key);
            status_errors.erase(key);
        }
    }
    std::vector<StatusLogData> unrecovered;
    unrecovered.reserve(device_errors.size());
    for (auto& entry : device_errors) unrecovered.push_back(std::move(entry.second));
    {
        std::lock_guard<std::mutex> lock(members_mutex_);
        unrecovered_device_errors_ = std::move(unrecovered);
        has_unrecovered_status_error_ = !status_errors.empty();
        last_unrecovered_status_log_ = std::move(last_status_error);
    }
    LoggerLog::Info(kTag, "LoadUnrecoveredErrFromDatBase : dev err loaded.");
}

bool LoggingManager::HasUnrecoveredStatusError() const {
    std::lock_guard<std::mutex> lock(members_mutex_);
    return has_unrecovered_status_error_;
}

StatusLogData LoggingManager::GetUnrecoveredStatusLog() const {
    std::lock_guard<std::mutex> lock(members_mutex_);
    return last_unrecovered_status_log_;
}

std::vector<StatusLogData> LoggingManager::GetUnrecoveredDeviceErrors() const {
    std::lock_guard<std::mutex> lock(members_mutex_);
    return unrecovered_device_errors_;
}

// ---- Snapshots ----

std::shared_ptr<const LoggingManager::ControllerList> LoggingManager::GetChannelControllers() const {
    return Copy(rs485_channel_controller_list_);
}

std::shared_ptr<EchonetChannelController> LoggingManager::GetEchonetChannelController() const {
    return Copy(echonet_channel_controller_);
}

std::shared_ptr<DiDoController> LoggingManager::GetDiDoController() const { return Copy(dido_controller_); }

void LoggingManager::SetBoard(std::shared_ptr<BoardInterface> board) {
    if (!board) board = std::make_shared<NoBoard>();
    Replace(board_, std::move(board));
}

std::shared_ptr<BoardInterface> LoggingManager::GetBoard() const { return Copy(board_); }

std::shared_ptr<OutputControlRs485DeviceManager> LoggingManager::GetOutputControlRs485DeviceManager() const {
    return Copy(output_control_device_manager_);
}

// ---- Readers ----

int LoggingManager::HandleBackwardFlow() {
    const std::shared_ptr<const ControllerList> controllers = GetChannelControllers();
    if (!controllers || !logging_) return 0;
    OrvalenLoggerStateManager* states = OrvalenLoggerStateManager::GetInstance();
    const std::int32_t state = states->GetBackwardFlowState();
    if (state == 0) return 0;
    SelfConsumptionControl* self_consumption = SelfConsumptionControl::GetInstance();
    if (!self_consumption->IsEnabled()) return 0;
    if (self_consumption->GetUprControlBehavior() == 1) {
        LoggerLog::Debug(kTag, "BackWardFlow Output 0% Set");
        states->ReleaseBackwardFlow();
    } else {
        LoggerLog::Debug(kTag, "BackWardFlow Stop Cmd Set");
        for (const auto& controller : *controllers) controller->SetBackwardFlowAction(state);
    }
    return 1;
}

int LoggingManager::WriteToEchonetDevice(const ParameterMap& parameters) {
    const std::shared_ptr<EchonetChannelController> echonet = GetEchonetChannelController();
    return echonet ? echonet->WriteToEchonetDevice(parameters) : 0;
}

std::string LoggingManager::ReadFromEchonetDevice(const ParameterMap& parameters) {
    const std::shared_ptr<EchonetChannelController> echonet = GetEchonetChannelController();
    return echonet ? echonet->ReadFromEchonetDevice(parameters) : std::string();
}

void LoggingManager::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time) {
    if (const auto controllers = GetChannelControllers()) {
        for (const auto& controller : *controllers) controller->WriteErrorRateLog(time);
    }
    if (const auto echonet = GetEchonetChannelController()) echonet->WriteErrorRateLog(time);
}

void LoggingManager::RequestExecute() {
    LoggerLog::Debug(kTag, "RequestExecute call");
    if (!SelfConsumptionControl::GetInstance()->IsAnalogMode()) {
        LoggerLog::Error(kTag, "RequestExecute return not ana setting");
        return;
    }
    const std::shared_ptr<const ControllerList> controllers = GetChannelControllers();
    if (!controllers) return;
    for (const auto& controller : *controllers) controller->RequestWakeUp();
}

}  // namespace orvf
