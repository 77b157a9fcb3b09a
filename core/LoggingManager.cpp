/*
 * Runs the logger's device side as one process-wide object. StartLogging describes the channels
 * from the settings, starts one controller per RS-485 channel with devices, then the ECHONET Lite
 * and contact controllers and whichever output control is enabled; StopLogging takes them down,
 * controls first. Running parts sit in shared pointers guarded by members_mutex_, and readers work
 * on copies. Device checks run short-lived controllers beside logging, whereas setting commands
 * and collective PCS control stop logging, lend their controllers to the same list and start
 * logging again. Start and stop hold lifecycle_mutex_, these operations operation_mutex_, taken
 * first where both are needed.
 */
#include "core/LoggingManager.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <exception>
#include <optional>
#include <utility>

#include "control/OutputControlManager.h"
#include "control/OutputControlRs485DeviceManager.h"
#include "control/SelfConsumptionAnalogControl.h"
#include "control/SelfConsumptionControl.h"
#include "core/SelfConsumptionCoreOutlets.h"
#include "core/LoggerManager.h"
#include "core/OrvalenLoggerStateManager.h"
#include "database/StatusLogDataBase.h"
#include "devicedef/DeviceOperationFactory.h"
#include "echonet/EchonetChannelController.h"
#include "core/ContactWatchCoreOutlets.h"
#include "devicedef/DeviceOperation.h"
#include "foundation/StringUtil.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlUtil.h"
#include "platform/NoBoard.h"
#include "platform/ResidentMemory.h"
#include "rs485/AngifWrapper.h"
#include "rs485/CtifWrapper.h"
#include "rs485/DiDoController.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/LoggingInfoDevice.h"
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485ChannelStateConnectionCheck.h"
#include "rs485/RS485ChannelStateGetSerial.h"
#include "rs485/RS485ChannelStateLogging.h"
#include "rs485/RS485ChannelStateReboot.h"
#include "rs485/RS485ChannelStateScan.h"
#include "rs485/RS485ChannelStateSettingCommand.h"
#include "rs485/RS485DeviceConnectionResult.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceScanInfo.h"
#include "rs485/RS485DeviceSerialResult.h"
#include "rs485/RS485SendCommandRequest.h"
#include "rs485/SendDeviceSettingCommandResult.h"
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
            // One device with a mode of its own decides: modes 0, 0 and 2 give false at the third
            // device, while 0 and 0, or no device at all, give true.
            if (device && device->GetEmergencyStopMode() != 0) return false;
        }
    }
    return true;
}

// Runs the body; an exception is logged under the name and reported as
// false, so that no one-shot operation throws to its caller.
template <class Body>
bool Guarded(const std::string& name, Body body) {
    // Unlike RunStep, this tells the caller whether the body got to its end. Whatever the body
    // assigned before it threw stays assigned, so callers preset their result to the failure value
    // and let the body overwrite it.
    try {
        body();
        return true;
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, name + " exception. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, name + " exception. [" + std::string(e.what()) + "]");
    }
    return false;
}

std::string ParameterOf(const LoggingManager::ParameterMap& parameters, const std::string& key) {
    const auto found = parameters.find(key);
    return found == parameters.end() ? std::string() : found->second;
}

const std::string kParamManufacture = "Manufacture";
const std::string kParamModelName = "ModelName";
const std::string kParamModelVersion = "ModelVersion";
const std::string kModeSerial = "serial";
const std::string kTypePcs = "PCS";

// Runs when the scope ends, by whatever path; what it runs must not throw.
template <class Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { Guarded("ScopeExit", action_); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action_;
};

// The short-lived controllers of one operation that runs beside logging:
// each takes no part in the self-consumption control and runs in its
// one-shot state; all are stopped and let go when the operation ends, by
// whatever path.
class TemporaryControllers {
public:
    TemporaryControllers() = default;
    ~TemporaryControllers() { StopAll(); }
    TemporaryControllers(const TemporaryControllers&) = delete;
    TemporaryControllers& operator=(const TemporaryControllers&) = delete;

    void Start(std::unique_ptr<LoggingInfoChannel> channel, std::unique_ptr<RS485ChannelState> state) {
        auto controller = std::make_shared<RS485ChannelController>(std::move(channel));
        controller->DisableSelfConsumptionControl();
        controller->SetChannelState(std::move(state));
        // Listed before it is started: when Start fails, RunStep only logs it, and StopAll still
        // reaches the controller and ends its state, so that the state's future gets its value.
        controllers_.push_back(controller);
        RunStep("RS485ChannelController Start", [&] { controller->Start(); });
    }

    // Each state hears that its channel ended: a result not yet delivered
    // is its failure value from here on.
    void StopAll() {
        for (const auto& controller : controllers_) {
            RunStep("RS485ChannelController Stop", [&] { controller->Stop(); });
        }
        controllers_.clear();
    }

private:
    std::vector<std::shared_ptr<RS485ChannelController>> controllers_;
};

// The value of a one-shot state's future once its channel was stopped (the
// state then has delivered, at the latest its failure value); the failure
// given when it still has none.
template <class T>
T ValueOf(std::future<T>& future, T failure) {
    // The wait of zero seconds only polls. valid() is tested first because waiting on a future
    // without a state is undefined. get() empties the future, so each result can be taken once.
    if (!future.valid() || future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return failure;
    return future.get();
}

// One short-lived controller per description, each in a new one-shot
// state, all started before the first wait: they run at the same time, so
// one limit serves all. Then all are stopped, and each channel's value is
// its state's result, or the failure value where there is none.
template <class State, class T>
std::vector<T> RunOneShots(const std::string& name, std::vector<std::unique_ptr<LoggingInfoChannel>> channels,
                           std::chrono::milliseconds limit, const T& failure) {
    TemporaryControllers controllers;
    std::vector<std::future<T>> futures;
    for (auto& channel : channels) {
        // A null description adds no future, so the returned vector can be shorter than the list
        // given, and its positions do not tell the channel.
        if (!channel) continue;
        auto state = std::make_unique<State>();
        futures.push_back(state->GetResult()->GetFuture());
        controllers.Start(std::move(channel), std::move(state));
    }
    // One point in time for all waits: with a limit of 10 s and three channels the loop ends after
    // about 10 s, not after 30.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto& future : futures) {
        // After the first time-out the deadline has passed for the other channels too, so the loop
        // ends. Every future is still read below, after the stop, and a channel that had finished
        // in time gives its own value there.
        if (future.wait_until(deadline) != std::future_status::ready) {
            LoggerLog::Warning(kTag, name + " result wait time-out");
            break;
        }
    }
    // The stop must come before the futures are read, since it makes an unfinished state deliver
    // its failure value.
    controllers.StopAll();
    std::vector<T> values;
    for (auto& future : futures) values.push_back(ValueOf(future, failure));
    return values;
}

// One one-shot state run on a channel of its own.
template <class State, class T>
T RunOneShot(const std::string& name, std::unique_ptr<LoggingInfoChannel> channel, std::chrono::milliseconds limit,
             T failure) {
    std::vector<std::unique_ptr<LoggingInfoChannel>> channels;
    channels.push_back(std::move(channel));
    std::vector<T> values = RunOneShots<State>(name, std::move(channels), limit, failure);
    return values.empty() ? failure : std::move(values.front());
}

}  // namespace

// The pointer is copied under the lock, and the copy keeps the object alive after the lock is
// gone. A caller can thus work with a controller at length while Replace puts another one, or
// null, in its place.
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

// The stop runs on a copy, without members_mutex_, so the object being stopped may itself call the
// getters here. A failing stop is logged and the member is cleared all the same, so a later start
// does not meet a stale object.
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
    // The lock is taken here and not in StartLoggingLocked because WithLoggingStopped calls that
    // one with lifecycle_mutex_ already held, and a std::mutex must not be locked twice by one
    // thread. The other pairs with a Locked method follow the same rule.
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    return StartLoggingLocked();
}

int LoggingManager::StartLoggingLocked() {
    // Comes before the early return, so a call while logging already runs refreshes the
    // unrecovered errors, starts nothing and returns 0. A new start needs them loaded by the time
    // the output-control device manager asks for an open internal error.
    LoadUnrecoveredErrFromDatBase();
    const std::shared_ptr<const XmlDataChannelList> channels = SystemSettingXmlManager::GetInstance()->GetChannelList();
    if (!channels || logging_) return 0;
    // Definition files replaced or deleted since the last start (by command
    // or by the device-file synchronisation) are read afresh by the devices
    // described below; devices of an earlier run keep their models until
    // they go.
    DeviceOperationFactory::GetInstance()->ForgetParsedDefinitions();

    // Only the first logging drops the backward-flow state. A later start, such as the one that
    // ends a setting command, leaves it alone, so a state that came up in the meantime is not
    // lost.
    if (LoggerManager::IsFirstLoggingIfBuilt()) {
        OrvalenLoggerStateManager* states = OrvalenLoggerStateManager::GetInstance();
        LoggerLog::Debug(kTag, "IsFirstLogging backward:" + std::to_string(states->GetBackwardFlowState()));
        states->ClearBackwardFlowState();
    }

    SelfConsumptionControl* self_consumption = SelfConsumptionControl::GetInstance();
    const bool self_consumption_on = self_consumption->IsEnabled();
    std::vector<std::unique_ptr<LoggingInfoChannel>> descriptions = DescribeChannels(*channels);
    // Has to happen while the descriptions are still here: the loop below moves each into its
    // controller and leaves null, and NoDeviceStopsItself would then find no device and answer
    // true.
    if (self_consumption_on) self_consumption->SetDeviceCheckFlag(NoDeviceStopsItself(descriptions));
    // The definition files were parsed, their trees freed and the models
    // built: give back the parse's heap and the code pages only it and the
    // start-up before it ran through, before the channel threads start and
    // the polling brings in its own. Otherwise both sets of pages are
    // resident at once, which makes the start the daemon's largest moment.
    ResidentMemory::Release();

    // One store per board library for all channels: each serialises the
    // calls of its library.
    const std::shared_ptr<BoardInterface> board = GetBoard();
    const auto contact_store = std::make_shared<CtifWrapper>(board);
    // The value is asked for on every call instead of being captured now, so the store follows a
    // later change of the mode or of the analog control. Outside analog mode, or without an analog
    // control, it gets no value at all rather than a zero.
    const auto analog_store = std::make_shared<AngifWrapper>(board, [] {
        SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
        const auto analog = control->IsAnalogMode() ? control->GetAnalogControl() : nullptr;
        return analog ? std::optional<std::int32_t>(analog->GetUprValue()) : std::nullopt;
    });
    auto controllers = std::make_shared<ControllerList>();
    for (auto& description : descriptions) {
        if (!description || description->GetDevices().empty()) continue;
        // Each channel has its own step, so one that cannot be built or started does not keep the
        // next from running. State and stop-command stores are set before Start, and the
        // controller is listed before it too, so that StopLoggingLocked also stops one whose Start
        // failed.
        RunStep("RS485ChannelController Start", [&] {
            auto controller = std::make_shared<RS485ChannelController>(std::move(description));
            controller->SetChannelState(std::make_unique<RS485ChannelStateLogging>());
            controller->SetStopCommandStores(contact_store, analog_store);
            controllers->push_back(controller);
            controller->Start();
        });
    }
    Replace(rs485_channel_controller_list_, std::shared_ptr<const ControllerList>(controllers));

    RunStep("EchonetChannelController Start", [&] {
        auto echonet = std::make_shared<EchonetChannelController>();
        // Published before Start, like the contact and output-control objects below: if Start
        // throws, the member is still set and StopLoggingLocked finds the object to stop it.
        Replace(echonet_channel_controller_, echonet);
        echonet->Start();
    });
    RunStep("DiDoController StartTimer", [&] {
        auto dido = std::make_shared<DiDoController>(GetBoard(), std::make_shared<ContactWatchCoreOutlets>());
        Replace(dido_controller_, dido);
        dido->StartTimer();
    });

    // The result tells whether output-control logging runs, not whether the start worked: with
    // self-consumption control on it stays 0, and otherwise it is the answer of
    // StartOutputControlLoggingLocked, 1 or 0.
    int result = 0;
    if (self_consumption_on) {
        LoggerLog::Debug(kTag, "use SCCtl");
        RunStep("SelfConsumptionControl StartLogging", [&] {
            self_consumption->StartLogging(board, std::make_shared<SelfConsumptionCoreOutlets>());
        });
    } else {
        result = StartOutputControlLoggingLocked();
    }
    // Set last, so that HandleBackwardFlow, SendDeviceCommand and RestartPcs do nothing until the
    // start has gone through its steps. Failed steps do not hold it back: the parts that did start
    // count as logging and need a StopLogging.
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
            // This runs whenever the manager asks, so it must not be called under members_mutex_,
            // which both getters lock, nor after the LoggingManager is gone, since it captures
            // this. With a null detect_time the caller gets only the yes or no.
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
    // Parts whose member is null are skipped, so this also serves as the clean-up of the
    // operations that lend channel controllers, and a repeated stop finds nothing left to release.
    // The controls go first, while the channel controllers still exist.
    SelfConsumptionControl* self_consumption = SelfConsumptionControl::GetInstance();
    RunStep("SelfConsumptionControl StopLogging", [&] { self_consumption->StopLogging(); });

    StopAndRelease(output_control_device_manager_, "OutputControlRs485DeviceManager StopLogging",
                   [](OutputControlRs485DeviceManager& manager) { manager.StopLogging(); });
    StopAndRelease(dido_controller_, "DiDoController Stop", [](DiDoController& dido) { dido.Stop(); });

    if (const auto controllers = GetChannelControllers()) {
        // All channels are marked before any is stopped, in loops of their own: the broadcast
        // below still needs every controller, so none may be stopped until it has been asked of
        // all of them.
        for (const auto& controller : *controllers) controller->ClearRunning();
        if (self_consumption->IsEnabled()) {
            // The PCSs get 0 % at once; the stored rate comes back without
            // a broadcast, so they stay at 0 % until logging starts again.
            // A zero that comes meanwhile (a UPR) is not overwritten.
            const float rate = self_consumption->GetOutputRate();
            // The rate has to be read before this line, which replaces it. The generation stands
            // for this very zero: RestoreOutputRate gets it back to tell whether another zero was
            // set since. With 80 stored, the broadcasts carry 0 and 80 is back afterwards, unless
            // such a zero came between.
            const std::uint64_t generation = self_consumption->SetOutputZeroRate();
            for (const auto& controller : *controllers) {
                RunStep("RS485ChannelController ForceBroadcast", [&] { controller->ForceBroadcast(); });
            }
            self_consumption->RestoreOutputRate(rate, generation);
        }
        for (const auto& controller : *controllers) {
            RunStep("RS485ChannelController Stop", [&] { controller->Stop(); });
        }
        // Null again, not empty: ChannelsToLend takes a non-null list as running controllers and
        // would refuse every setting command after this stop.
        Replace(rs485_channel_controller_list_, std::shared_ptr<const ControllerList>());
    }

    StopAndRelease(echonet_channel_controller_, "EchonetChannelController Stop",
                   [](EchonetChannelController& echonet) { echonet.Stop(); });
    logging_ = false;
}

bool LoggingManager::IsLogging() const { return logging_; }

// ---- Unrecovered errors ----

void LoggingManager::LoadUnrecoveredErrFromDatBase() {
    // Finds the errors still open by replaying the status log: an error row opens its key, a
    // recovery row closes it. The window is the 14 full days before today plus today so far.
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
    // The outcome rests on the rows coming oldest first. For one physical id and code, the rows
    // error, recovery, error leave the last error open, and error, error, recovery leave nothing;
    // an error repeated without a recovery keeps one entry, with the newest row.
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
    // The map gives the errors sorted by physical id and then by code, one row per key, and not in
    // the order of time.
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

// Means something only after HasUnrecoveredStatusError said true: otherwise it can be a default
// row, or one whose recovery has already been logged.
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
    // Null before the first start and after a stop. A non-null list does not prove that logging
    // runs, because the setting operations lend theirs through the same member; methods that need
    // real logging test logging_ too.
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
    // Behaviour 1 leaves the channels alone and settles the state in the state manager. Any other
    // value gives each channel the state code as its pending action: state 2 arrives as action 2
    // on all of them.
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
    // The commands count 1 as written.
    return echonet && echonet->WriteToEchonetDevice(parameters) ? 1 : 0;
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

// ---- One-shot device operations ----

void LoggingManager::SetOneShotWaitLimit(std::chrono::milliseconds limit) {
    // RunOneShots receives the limit once for all its channels, whereas CheckSettingReply reads it
    // again for each reply, so a change can take effect in the middle of a setting operation.
    one_shot_wait_limit_ms_.store(limit.count());
}

std::chrono::milliseconds LoggingManager::OneShotWaitLimit() const {
    return std::chrono::milliseconds(one_shot_wait_limit_ms_.load());
}

void LoggingManager::ConfirmDeviceCommunication(ConnectionResults& results) {
    using ChannelList = std::shared_ptr<std::vector<std::shared_ptr<RS485DeviceConnectionResult>>>;
    // Only operation_mutex_ is held: one device operation runs at a time, but start and stop are
    // not shut out, and logging may go on beside it.
    std::lock_guard<std::mutex> operation(operation_mutex_);
    Guarded("ConfirmDeviceCommunication", [&] {
        const std::shared_ptr<const XmlDataChannelList> channels =
            SystemSettingXmlManager::GetInstance()->GetChannelList();
        if (!channels) return;
        std::vector<std::unique_ptr<LoggingInfoChannel>> descriptions;
        for (const auto& entry : channels->GetChannels()) {
            if (entry) descriptions.push_back(LoggingInfoChannel::Create(*entry));
        }
        const std::vector<ChannelList> lists = RunOneShots<RS485ChannelStateConnectionCheck>(
            "ConfirmDeviceCommunication", std::move(descriptions), OneShotWaitLimit(), ChannelList());
        for (const ChannelList& list : lists) {
            if (!list) continue;
            for (const auto& result : *list) {
                if (result) results.push_back(result);
            }
        }
    });
}

bool LoggingManager::RebootDeviceSelfConsumptionSetting() {
    const char* const name = "RebootDeviceSelfConsumptionSetting";
    std::lock_guard<std::mutex> operation(operation_mutex_);
    bool done = false;
    Guarded(name, [&] {
        const std::shared_ptr<const XmlDataChannelList> channels =
            SystemSettingXmlManager::GetInstance()->GetChannelList();
        if (!channels) {
            LoggerLog::Error(kTag, StringUtil::Format("%s SystemSetting.xml read fail", name));
            return;
        }
        std::vector<std::unique_ptr<LoggingInfoChannel>> descriptions;
        for (const auto& entry : channels->GetChannels()) {
            if (entry) descriptions.push_back(LoggingInfoChannel::CreatePcsOnly(*entry));
        }
        const std::vector<bool> values =
            RunOneShots<RS485ChannelStateReboot>(name, std::move(descriptions), OneShotWaitLimit(), false);
        // One false channel makes the whole answer false, and a channel that does not finish
        // within the limit counts as false. With no channel to ask the vector is empty, for which
        // all_of is true. An exception or an unreadable setting file leaves the preset false.
        done = std::all_of(values.begin(), values.end(), [](bool value) { return value; });
    });
    LoggerLog::Debug(kTag, StringUtil::Format("%s end:%d", name, done ? 1 : 0));
    return done;
}

std::shared_ptr<RS485DeviceSerialResult> LoggingManager::GetSrlFromDev(const ParameterMap& parameters) {
    std::lock_guard<std::mutex> operation(operation_mutex_);
    std::shared_ptr<RS485DeviceSerialResult> result;
    Guarded("GetSrlFromDev", [&] {
        const std::shared_ptr<DeviceOperation> definition = DeviceOperationFactory::GetInstance()->GetDevOpe(
            ParameterOf(parameters, kParamManufacture), ParameterOf(parameters, kParamModelName),
            ParameterOf(parameters, kParamModelVersion));
        if (!definition) {
            LoggerLog::Debug(kTag, "GetSrlFromDev DevOpe could not create.");
            result = std::make_shared<RS485DeviceSerialResult>("", 1);
            return;
        }
        if (!definition->GetOperationInfoByMode(kModeSerial)) {
            LoggerLog::Debug(kTag, "GetSrlFromDev Srl cmd not support.");
            result = std::make_shared<RS485DeviceSerialResult>("", 3);
            return;
        }
        std::unique_ptr<LoggingInfoChannel> channel = LoggingInfoChannel::CreateForDevice(parameters, definition);
        if (!channel) {
            LoggerLog::Debug(kTag, "GetSrlFromDev LgInfCh could not create.");
            result = std::make_shared<RS485DeviceSerialResult>("", 1);
            return;
        }
        result = RunOneShot<RS485ChannelStateGetSerial>("GetSrlFromDev", std::move(channel), OneShotWaitLimit(),
                                                        std::shared_ptr<RS485DeviceSerialResult>());
    });
    // The caller gets an object and not null. Of the codes set in this method, 1 means that no
    // definition or no channel could be made, 3 that the definition has no serial operation, and 4
    // that nothing came back in time or an exception ended the attempt.
    return result ? result : std::make_shared<RS485DeviceSerialResult>("", 4);
}

std::shared_ptr<RS485DeviceScanInfo> LoggingManager::GetDeviceConnectionInfo(const ParameterMap& parameters) {
    std::lock_guard<std::mutex> operation(operation_mutex_);
    std::shared_ptr<RS485DeviceScanInfo> found;
    Guarded("GetDeviceConnectionInfo", [&] {
        std::vector<std::shared_ptr<DeviceOperation>> definitions;
        DeviceOperationFactory::GetInstance()->GetDevOpeList(definitions, ParameterOf(parameters, kParamManufacture),
                                                             ParameterOf(parameters, kParamModelName),
                                                             ParameterOf(parameters, kParamModelVersion));
        for (const auto& definition : definitions) {
            // The candidates are tried one after another, each on a channel of its own and with
            // the full limit: three definitions that do not answer hold the caller, and
            // operation_mutex_, for up to about three limits. The first with result code 0 ends
            // the search.
            std::unique_ptr<LoggingInfoChannel> channel = LoggingInfoChannel::CreateForDevice(parameters, definition);
            if (!channel) continue;
            const auto info = RunOneShot<RS485ChannelStateScan>(
                "GetDeviceConnectionInfo", std::move(channel), OneShotWaitLimit(),
                std::shared_ptr<RS485DeviceScanInfo>());
            if (info && info->GetResultCode() == 0) {
                found = info;
                return;
            }
        }
    });
    // Results with another code are dropped on the way, so a search without success ends in code
    // 5, whatever the single attempts said.
    return found ? found : std::make_shared<RS485DeviceScanInfo>(nullptr, 5);
}

LoggingManager::PendingSlot LoggingManager::SendDeviceCommand(std::int32_t channel, std::int32_t address,
                                                              const std::uint8_t* bytes, std::int32_t length) {
    PendingSlot pending;
    Guarded("SendDeviceCommand", [&] {
        // No operation or lifecycle lock is taken: the command is posted to the running channel
        // and the slot returned without waiting for the reply, which is left to the caller. An
        // invalid slot means that nothing was posted.
        const std::shared_ptr<const ControllerList> controllers = GetChannelControllers();
        // A lent list of short-lived controllers is no running logging.
        if (!controllers || !logging_) return;
        for (const auto& controller : *controllers) {
            if (!controller || controller->GetChannelNumber() != channel) continue;
            bool has_device = false;
            for (const auto& device : controller->GetDeviceControllers()) {
                if (device && device->GetAddress() == address) has_device = true;
            }
            if (!has_device) continue;
            pending = RS485SendCommandRequest::PostToDevice(*controller, address, bytes, length);
            return;
        }
    });
    return pending;
}

int LoggingManager::RestartPcs(std::int32_t channel, std::int32_t address) {
    int result = 0;
    Guarded("RestartPcs", [&] {
        const std::shared_ptr<const ControllerList> controllers = GetChannelControllers();
        if (!controllers || !logging_) return;
        for (const auto& controller : *controllers) {
            if (controller && controller->GetChannelNumber() == channel) {
                result = controller->RequestRestart(address);
                return;
            }
        }
    });
    return result;
}

int LoggingManager::WithLoggingStopped(const char* name, const std::function<int()>& body) {
    // operation_mutex_ comes before lifecycle_mutex_ here and in DeviceSettingConnection. A new
    // method that needs both must keep this order, or two threads could each hold one and wait for
    // the other. Holding the lifecycle lock throughout also keeps another thread from starting
    // logging while the body uses the channels.
    std::lock_guard<std::mutex> operation(operation_mutex_);
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    const bool was_logging = logging_;
    if (was_logging) {
        LoggerLog::Debug(kTag, "StopLogging");
        Guarded("StopLogging", [&] { StopLoggingLocked(); });
    }
    int result = 0;
    if (!Guarded(name, [&] { result = body(); })) result = 0;
    // Whatever the outcome: the plant must not stay unlogged.
    if (was_logging) {
        LoggerLog::Debug(kTag, "StartLogging");
        Guarded("StartLogging", [&] { StartLoggingLocked(); });
    }
    return result;
}

int LoggingManager::SendDeviceSettingCommand(std::int32_t channel, std::int32_t address, const DataBlocks& blocks,
                                             const std::vector<std::int32_t>& sizes) {
    const char* const name = "SendDeviceSettingCommand";
    LoggerLog::Debug(kTag, StringUtil::Format("%s call ch:%d, addr:%d", name, channel, address));
    const int result =
        WithLoggingStopped(name, [&] { return DeviceSettingConnectionLocked(channel, address, blocks, sizes); });
    LoggerLog::Debug(kTag, StringUtil::Format("%s end:%d", name, result));
    return result;
}

int LoggingManager::DeviceSettingConnection(std::int32_t channel, std::int32_t address, const DataBlocks& blocks,
                                            const std::vector<std::int32_t>& sizes) {
    // Unlike SendDeviceSettingCommand, this does not stop logging: while logging runs its channel
    // list exists, ChannelsToLend refuses and the result is 0. The caller has to stop it
    // beforehand.
    std::lock_guard<std::mutex> operation(operation_mutex_);
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    int result = 0;
    if (!Guarded("DeviceSettingConnection",
                 [&] { result = DeviceSettingConnectionLocked(channel, address, blocks, sizes); })) {
        result = 0;
    }
    return result;
}

void LoggingManager::LendAndStart(const std::shared_ptr<RS485ChannelController>& controller) {
    // The commands find their controller through the shared list, so it must be in there before
    // anything is posted. The list is const, hence a copy with the new entry replaces it: with two
    // channels it goes from none to one to two entries, and a reader of an older snapshot is not
    // disturbed. A failing Start is only logged, and the clean-up still stops the controller.
    controller->DisableSelfConsumptionControl();
    controller->SetChannelState(std::make_unique<RS485ChannelStateSettingCommand>());
    auto lent = std::make_shared<ControllerList>();
    if (const auto current = GetChannelControllers()) *lent = *current;
    lent->push_back(controller);
    Replace(rs485_channel_controller_list_, std::shared_ptr<const ControllerList>(lent));
    RunStep("RS485ChannelController Start", [&] { controller->Start(); });
}

int LoggingManager::DeviceSettingConnectionLocked(std::int32_t channel, std::int32_t address,
                                                  const DataBlocks& blocks, const std::vector<std::int32_t>& sizes) {
    const char* const name = "DeviceSettingConnection";
    LoggerLog::Debug(kTag, StringUtil::Format("%s call ch:%d, addr:%d", name, channel, address));
    if (blocks.empty() || sizes.empty()) {
        LoggerLog::Error(kTag, StringUtil::Format("%s datlist sizelist empty datlist:%d, sizelist:%d", name,
                                      static_cast<int>(blocks.size()), static_cast<int>(sizes.size())));
        return 0;
    }
    if (blocks.size() != sizes.size()) {
        LoggerLog::Error(kTag, StringUtil::Format("%s datlist sizelist not equal dat:%d, size:%d", name,
                                      static_cast<int>(blocks.size()), static_cast<int>(sizes.size())));
        return 0;
    }
    // Must come before the clean-up object: if logging holds the list, this returns early, and a
    // clean-up already in place would stop that logging on the way out.
    const std::shared_ptr<const XmlDataChannelList> channels = ChannelsToLend(name);
    if (!channels) return 0;
    // Stops and lets go of the lent controllers, by whatever path this ends.
    ScopeExit release([this] { StopLoggingLocked(); });
    Replace(rs485_channel_controller_list_, std::shared_ptr<const ControllerList>(std::make_shared<ControllerList>()));

    int result = 0;
    for (const auto& entry : channels->GetChannels()) {
        if (!entry || entry->GetNo() != channel) continue;
        std::unique_ptr<LoggingInfoChannel> description = LoggingInfoChannel::Create(*entry);
        if (!description || description->GetDevices().empty()) continue;
        const std::int32_t baud = description->GetBaudRate();
        bool has_device = false;
        for (const auto& device : description->GetDevices()) {
            if (device && device->GetAddress() == address) has_device = true;
        }
        if (!has_device) continue;
        LendAndStart(std::make_shared<RS485ChannelController>(std::move(description)));
        // Each block waits for the reply to the one before, and the first failure ends the run.
        // With three blocks of which the second is refused, result goes from 1 to 0, the third is
        // not sent and the answer is 0, although the first was accepted.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::int32_t size = sizes[i];
            // A size beyond its block would send bytes that are not there.
            const bool fits = size >= 0 && static_cast<std::size_t>(size) <= blocks[i].size();
            // A size may be smaller than its block: 8 for a block of 10 sends the first 8 bytes.
            // With 12 the slot stays invalid and the block is handled like one that could not be
            // posted.
            const PendingSlot pending =
                fits ? SendCommandDeviceSettingConnection(channel, address, baud, blocks[i].data(), size)
                     : PendingSlot();
            if (!pending.valid()) {
                result = 0;
                LoggerLog::Error(kTag, std::string(name) + " rcv dat null");
                break;
            }
            // The bytes as sent, cut to the given size, for the check of the reply. The copy is
            // skipped for size 0, where a pointer may be null and memcpy must not get it.
            auto sent = std::make_shared<ByteDataHolder>(size);
            if (size > 0) std::memcpy(sent->data, blocks[i].data(), static_cast<std::size_t>(size));
            if (!CheckSettingReply(pending, sent, channel, address)) {
                result = 0;
                LoggerLog::Error(kTag, "snd dat res err");
                break;
            }
            LoggerLog::Debug(kTag, "snd dat res OK");
            result = 1;
        }
        break;
    }
    return result;
}

LoggingManager::PendingSlot LoggingManager::SendCommandDeviceSettingConnection(std::int32_t channel,
                                                                               std::int32_t address,
                                                                               std::int32_t baud,
                                                                               const std::uint8_t* bytes,
                                                                               std::int32_t length) {
    const char* const name = "SendCommandDeviceSettingConnection";
    LoggerLog::Debug(kTag, StringUtil::Format("%s ch:%d, addr:%d, baud:%d", name, channel, address, baud));
    PendingSlot pending;
    Guarded(name, [&] {
        // logging_ is not tested here, in contrast to SendDeviceCommand, because the controllers
        // are the lent ones and logging is stopped. The baud rate is passed along as well.
        const std::shared_ptr<const ControllerList> controllers = GetChannelControllers();
        if (!controllers) return;
        for (const auto& controller : *controllers) {
            if (!controller || controller->GetChannelNumber() != channel) continue;
            bool has_device = false;
            for (const auto& device : controller->GetDeviceControllers()) {
                if (device && device->GetAddress() == address) has_device = true;
            }
            if (!has_device) continue;
            pending = RS485SendCommandRequest::PostToDevice(*controller, address, bytes, length, baud);
            if (!pending.valid()) LoggerLog::Error(kTag, StringUtil::Format("%s Snd dat set fail", name));
            return;
        }
    });
    return pending;
}

bool LoggingManager::CheckSettingReply(const PendingSlot& pending, const std::shared_ptr<ByteDataHolder>& sent,
                                       std::int32_t channel, std::int32_t address) {
    std::shared_ptr<DeviceOperation> definition;
    if (const auto controllers = GetChannelControllers()) {
        for (const auto& controller : *controllers) {
            if (!controller || controller->GetChannelNumber() != channel) continue;
            for (const auto& device : controller->GetDeviceControllers()) {
                if (device && device->GetAddress() == address) {
                    definition = device->GetDefinition();
                    break;
                }
            }
            break;
        }
    }
    std::shared_ptr<ByteDataHolder> reply;
    // A time-out does not return from here: the reply stays null and CheckReceivedData decides on
    // it as on a received one. The local definition pointer keeps the object alive while the check
    // uses the raw pointer.
    if (pending.wait_for(OneShotWaitLimit()) == std::future_status::ready) {
        reply = pending.get();
    } else {
        LoggerLog::Warning(kTag, "snd dat res wait time-out");
    }
    return SendDeviceSettingCommandResult::ForDefinition(sent, definition.get())->CheckReceivedData(reply);
}

int LoggingManager::ControlPcsCollectively(const std::string& mode) {
    const char* const name = "ControlPcsCollectively";
    LoggerLog::Debug(kTag, StringUtil::Format("%s mode:%s", name, mode.c_str()));
    const int result = WithLoggingStopped(name, [&] { return ControlPcsCollectivelyLocked(mode); });
    LoggerLog::Debug(kTag, StringUtil::Format("send mode:%s, result:%d", mode.c_str(), result));
    return result;
}

std::shared_ptr<const XmlDataChannelList> LoggingManager::ChannelsToLend(const char* name) {
    std::shared_ptr<const XmlDataChannelList> channels = SystemSettingXmlManager::GetInstance()->GetChannelList();
    if (!channels) {
        LoggerLog::Error(kTag, StringUtil::Format("%s SystemSetting.xml read fail", name));
        return nullptr;
    }
    // The list is lent to the short-lived controllers: running controllers
    // in it would be let go unstopped.
    if (GetChannelControllers()) {
        LoggerLog::Error(kTag, StringUtil::Format("%s rs485_channel_controller_list_ not null", name));
        return nullptr;
    }
    return channels;
}

int LoggingManager::ControlPcsCollectivelyLocked(const std::string& mode) {
    const char* const name = "ControlPcsCollectively";
    const std::shared_ptr<const XmlDataChannelList> channels = ChannelsToLend(name);
    if (!channels) return 0;
    // Stops and lets go of the lent controllers, by whatever path this ends.
    ScopeExit release([this] { StopLoggingLocked(); });
    Replace(rs485_channel_controller_list_, std::shared_ptr<const ControllerList>(std::make_shared<ControllerList>()));

    // Starts at 1, unlike the setting command: a plant without a matching PCS counts as done. One
    // failed PCS sets 0 for good, but the rest still get the command: with three PCSs and the
    // second refused, the third is commanded and the result is 0. A device skipped below leaves
    // the value as it was.
    int result = 1;
    for (const auto& entry : channels->GetChannels()) {
        if (!entry) continue;
        std::unique_ptr<LoggingInfoChannel> description = LoggingInfoChannel::Create(*entry);
        if (!description || description->GetDevices().empty()) continue;
        // Number, baud rate and devices are read before the description moves into the controller
        // and the local pointer turns null. The devices are copied, since the loop needs them
        // after the move.
        const std::int32_t channel = description->GetChannelNumber();
        const std::int32_t baud = description->GetBaudRate();
        const auto devices = description->GetDevices();
        auto controller = std::make_shared<RS485ChannelController>(std::move(description));
        LendAndStart(controller);
        for (const auto& device : devices) {
            if (!device) continue;
            const std::shared_ptr<DeviceOperation> definition = device->GetDeviceOperation();
            // Only PCSs by their definition: a meter or sensor that names an
            // operation of the same mode is left alone.
            if (!definition || definition->GetType() != kTypePcs || !definition->GetOperationInfoByMode(mode)) continue;
            std::shared_ptr<RS485DeviceController> device_controller;
            for (const auto& candidate : controller->GetDeviceControllers()) {
                if (candidate && candidate->GetAddress() == device->GetAddress()) {
                    device_controller = candidate;
                    break;
                }
            }
            if (!device_controller) continue;
            const std::shared_ptr<ByteDataHolder> bytes = device_controller->GetModeQueryData(mode);
            if (!bytes || bytes->data == nullptr) {
                LoggerLog::Debug(kTag, "Could not " + mode + " create query data.");
                continue;
            }
            LoggerLog::Debug(kTag, StringUtil::Format("<C%d:%02d> send:%s", channel, device->GetAddress(),
                                          XmlUtil::ToHexString(bytes).c_str()));
            // Sent and checked one PCS at a time: the next gets its command only after this one
            // replied or its wait ran out. With a 10 s limit, four PCSs without a reply take about
            // 40 s.
            const PendingSlot pending =
                SendCommandDeviceSettingConnection(channel, device->GetAddress(), baud, bytes->data, bytes->length);
            if (!pending.valid()) {
                result = 0;
                LoggerLog::Error(kTag, std::string(name) + " rcv dat null.");
                continue;
            }
            if (CheckSettingReply(pending, bytes, channel, device->GetAddress())) {
                LoggerLog::Debug(kTag, "snd dat res OK");
            } else {
                result = 0;
                LoggerLog::Error(kTag, "snd dat res err");
            }
        }
    }
    return result;
}

}  // namespace orvf
