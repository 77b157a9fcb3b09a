#include "rs485/RS485ChannelController.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <utility>

#include <Poco/Exception.h>

#include "foundation/Channel.h"
#include "foundation/Clock.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "rs485/ChannelWorker.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/LoggingInfoDevice.h"
#include "rs485/RS485ChannelState.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceServices.h"
#include "rs485/RS485DeviceStateIGOControl.h"
#include "rs485/RS485DeviceStateInitialize.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485OneShotDeviceServices.h"
#include "rs485/RS485OutputControl.h"
#include "settings/VaildTimeManager.h"

namespace orvf {

namespace {

const std::string kTag = "485ChCtl";
using Access = DeviceComProcessAccessData;

// What an exception says, for a log line; nothing leaves a channel thread.
template <class Body>
bool Guarded(const Body& body, std::string* what) {
    try {
        body();
        return true;
    } catch (const Poco::Exception& e) {
        *what = e.displayText();
    } catch (const std::exception& e) {
        *what = e.what();
    } catch (...) {
        *what = "unknown";
    }
    return false;
}

}  // namespace

RS485ChannelController::RS485ChannelController(std::unique_ptr<LoggingInfoChannel> channel,
                                               std::shared_ptr<RS485DeviceServices> services,
                                               std::shared_ptr<RS485OutputControl> output_control)
    : logging_info_channel_(std::move(channel)),
      services_(services ? std::move(services) : RS485DeviceServices::GetRegistered()),
      output_control_(output_control ? std::move(output_control) : RS485OutputControl::GetRegistered()),
      worker_channel_(std::make_unique<Channel>(1)),
      access_data_(std::make_unique<Access>(
          logging_info_channel_ ? logging_info_channel_->GetChannelNumber() : 0,
          logging_info_channel_ ? logging_info_channel_->GetChannelType() : Access::kChannelTypeSerial)) {
    is_broadcast_ = output_control_->IsSelfConsumptionBroadcast();
    interval_ = logging_info_channel_ ? logging_info_channel_->GetInterval() : 0;
}

RS485ChannelController::~RS485ChannelController() {
    Stop();
    // Requests posted but never started (also without a Start) are released
    // here, while every member they could reach still exists.
    std::unique_ptr<Channel> worker;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        worker_closed_ = true;
        worker = std::move(worker_channel_);
    }
    worker.reset();
    channel_worker_.reset();
}

void RS485ChannelController::SetChannelState(std::unique_ptr<RS485ChannelState> state) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    // The channel's threads use the state without a lock: once they run it
    // stays, and the new one is let go.
    if (channel_worker_) {
        Log("Error", "SetChannelState refused, channel started");
        return;
    }
    channel_state_ = std::move(state);
}

// ---- Lifecycle ----

void RS485ChannelController::Start() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    if (channel_worker_ || stopping_) return;
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        send_request_id_ = 0;
        executed_request_id_ = 0;
    }
    SetupDevices();
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        if (worker_channel_) worker_channel_->Start();
    }
    running_ = true;
    started_ = true;
    char name[16];
    std::snprintf(name, sizeof(name), "485Ch%d", static_cast<int>(GetChannelNumber()));
    channel_worker_ = std::make_unique<ChannelWorker>(this, name);
    if (!channel_worker_->Start()) {
        // No cycle will ever run: a waiter on the state's result is released.
        Log("Error", "cycle thread not started");
        if (channel_state_) channel_state_->OnChannelFinished(*this);
    }
}

void RS485ChannelController::ClearRunning() { running_ = false; }

void RS485ChannelController::Stop() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    if (!channel_worker_ || stopping_) return;
    ClearFpgaCommand(true);
    stopping_ = true;
    channel_worker_->Stop();
    // Bounded by the cycle in progress, whose exchange has its deadlines; the
    // cycle thread's OnFinish cancels the request still out and tells the
    // state that the channel has ended.
    channel_worker_->Join();
    std::unique_ptr<Channel> worker;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        worker_closed_ = true;
        worker = std::move(worker_channel_);
    }
    // A running exchange finishes; queued requests are released and their
    // callbacks hear kCodeDropped, with this controller still whole.
    worker.reset();
    ForgetRequest();
    started_ = false;
}

void RS485ChannelController::SetupDevices() {
    RS485DeviceState* initial = channel_state_ ? channel_state_->GetInitialDeviceState(*this) : nullptr;
    const bool logging = channel_state_ && channel_state_->IsLogging();
    if (!logging_info_channel_) return;
    const std::shared_ptr<RS485DeviceServices> services =
        logging ? services_ : std::make_shared<RS485OneShotDeviceServices>(services_);
    const bool serial = logging_info_channel_->GetChannelType() == Access::kChannelTypeSerial;
    std::vector<std::shared_ptr<RS485DeviceValueRecord>> records;
    DeviceControllerList devices;
    for (const auto& info : logging_info_channel_->GetDevices()) {
        if (!info) continue;
        std::string what;
        const bool made = Guarded(
            [&] {
                auto device =
                    std::make_shared<RS485DeviceController>(GetChannelNumber(), info, services, output_control_);
                RS485DeviceState* state = initial;
                if (state == RS485DeviceStateInitialize::GetInstance() && !device->IsPCSDevice()) {
                    state = RS485DeviceStateLogging::GetInstance();
                    char line[64];
                    std::snprintf(line, sizeof(line), "[%02d] set state Initialize -> Logging",
                                  static_cast<int>(device->GetAddress()));
                    Log("Debug", line);
                }
                if (output_control_->IsOutputControlEnabled() && output_control_->IsIGOControlCondition() &&
                    device->GetIGOControlOperationController() != nullptr) {
                    state = RS485DeviceStateIGOControl::GetInstance();
                    Log("Debug", "state output_control RS485DeviceStateIGOControl");
                }
                device->SetState(state);
                device->SetBroadcastMode(is_broadcast_);
                if (logging) records.push_back(device->GetValueRecord());
                {
                    std::lock_guard<std::mutex> lock(buffer_mutex_);
                    if (serial) {
                        if (std::uint8_t* entry = access_data_->GetPortEntry(device->GetAddress())) {
                            device->PutPortParams(entry);
                        }
                    } else if (std::uint8_t* entry = access_data_->GetLanEntry(device->GetAddress())) {
                        device->PutLanParams(entry);
                    }
                }
                devices.push_back(device);
            },
            &what);
        if (!made) Log("Fatal", "device set-up failed, not polled. address:" + std::to_string(info->GetAddress()) +
                                    " message[" + what + "]");
    }
    {
        std::lock_guard<std::mutex> lock(devices_mutex_);
        device_controllers_ = std::move(devices);
    }
    if (logging) {
        services_->RegisterChannelSummary(GetChannelNumber(), records);
        SetupSelfConsumptionPramSettings();
    }
}

// ---- Device list ----

std::int32_t RS485ChannelController::GetChannelNumber() const {
    return logging_info_channel_ ? logging_info_channel_->GetChannelNumber() : 0;
}

RS485ChannelController::DeviceControllerList RS485ChannelController::GetDeviceControllers() const {
    std::lock_guard<std::mutex> lock(devices_mutex_);
    return device_controllers_;
}

void RS485ChannelController::RemoveDeviceControllers(
    const std::function<bool(const RS485DeviceController&)>& predicate) {
    DeviceControllerList removed;
    std::lock_guard<std::mutex> lock(devices_mutex_);
    auto keep = device_controllers_.begin();
    for (auto& device : device_controllers_) {
        if (device && predicate(*device)) {
            removed.push_back(std::move(device));
        } else {
            *keep++ = std::move(device);
        }
    }
    device_controllers_.erase(keep, device_controllers_.end());
}

void RS485ChannelController::DisableSelfConsumptionControl() { is_broadcast_ = false; }

void RS485ChannelController::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time) {
    for (const auto& device : GetDeviceControllers()) {
        if (!device) {
            Log("Error", "skip dev_ctl null");
            continue;
        }
        device->WriteErrorRateLog(time);
    }
}

std::int32_t RS485ChannelController::SetBackwardFlowAction(std::int32_t state) {
    for (const auto& device : GetDeviceControllers()) {
        if (device) device->SetBackwardFlowAction(state);
    }
    return 1;
}

std::int32_t RS485ChannelController::RequestRestart(std::int32_t address) {
    for (const auto& device : GetDeviceControllers()) {
        if (device && device->GetAddress() == address) return device->RequestRestart();
    }
    return 0;
}

std::int32_t RS485ChannelController::SetNeedsRestartAllPcs() {
    for (const auto& device : GetDeviceControllers()) {
        if (device && device->SetNeedsRestartAllPcs() == 1) return 1;
    }
    return 0;
}

// ---- Requests ----

std::shared_ptr<DeviceComProcessAccessData> RS485ChannelController::CopyRequestBuffer() const {
    std::lock_guard<std::mutex> lock(buffer_mutex_);
    return access_data_->Clone();
}

bool RS485ChannelController::PostRequest(RS485AccessRequest* request) {
    if (request == nullptr) return false;
    const char* refusal = nullptr;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        if (worker_closed_ || !worker_channel_) {
            refusal = "worker_channel closed no req";
        } else if (broadcasting_ && worker_channel_->HasPending()) {
            refusal = "worker_channel busy no req";
        } else {
            worker_channel_->Post(request);
            return true;
        }
    }
    // Released outside the lock: its callback hears that it was dropped and
    // may post again.
    Log("Debug", refusal);
    request->release();
    return false;
}

void RS485ChannelController::RequestWakeUp() {
    if (!channel_worker_) return;
    Log("Debug", "Rq WakeUp");
    channel_worker_->Interrupt();
}

void RS485ChannelController::ForgetRequest() {
    RS485AccessRequest::Ptr request;
    std::lock_guard<std::mutex> lock(request_mutex_);
    request.swap(access_request_);
}

void RS485ChannelController::CompleteCycle() {
    if (channel_state_) channel_state_->OnCycleComplete(*this);
    if (channel_worker_) channel_worker_->WakeUp();
}

// ---- The cycle ----

void RS485ChannelController::Execute() {
    std::string what;
    const bool done = Guarded(
        [&] {
            idle_cycle_ = true;
            if (!running_) {
                ForgetRequest();
                CompleteCycle();
                return;
            }
            if (channel_state_) channel_state_->PrepareCycle(*this);
            repoll_count_ = 0;
            for (const auto& device : GetDeviceControllers()) {
                if (device) device->StartCycle();
            }
            if (monitoring_device_no_ == 0) InitBroadcastTimers();
            if (output_control_->IsSelfConsumptionEnabled()) {
                const bool valid = VaildTimeManager::GetInstance()->IsMeasurementValidTime(TimeStamp(Clock::Now()));
                if (valid != measurement_valid_time_) {
                    Log("Debug", "Execute chg Mm Vl Tm");
                    measurement_valid_time_ = valid;
                    UpdateFpgaCommand();
                }
            }
            interval_ = logging_info_channel_ ? logging_info_channel_->GetInterval() : 0;
            if (is_broadcast_) {
                StartDeviceCommunicationForBroadcast();
            } else {
                idle_cycle_ = !StartDeviceCommunication();
            }
        },
        &what);
    if (!done) {
        // The cycle must still end, or the cycle thread would wait until Stop.
        Log("Fatal", "Execute exception. message[" + what + "]");
        CompleteCycle();
    }
}

bool RS485ChannelController::StartDeviceCommunication() {
    output_control_->NotifyStartCommunication();
    const bool serial = access_data_->GetChannelType() == Access::kChannelTypeSerial;
    std::map<int, int> operation_ids;
    RS485AccessRequest::Ptr request;
    {
        std::lock_guard<std::mutex> lock(buffer_mutex_);
        std::uint8_t* buffer = access_data_->GetBuffer();
        if (serial) {
            Access::WriteInt32(buffer + Access::kSerialChannelNumberOffset, GetChannelNumber());
            buffer[Access::kSerialBaudRateOffset] =
                static_cast<std::uint8_t>(logging_info_channel_ ? logging_info_channel_->GetBaudRate() : 0);
        }
        for (const auto& device : GetDeviceControllers()) {
            if (!device) continue;
            std::uint8_t* slot = access_data_->GetCommandSlot(device->GetAddress());
            if (slot == nullptr) continue;
            std::string what;
            bool written = false;
            const bool done = Guarded(
                [&] {
                    // A device that may not be accessed must not be asked by
                    // the query it left in its slot in an earlier cycle.
                    if (!device->GetIsDeviceAccess()) {
                        slot[Access::kCommandSlotAddressOffset] = 0;
                        return;
                    }
                    written = device->PutOStream(slot);
                },
                &what);
            if (!done) {
                slot[Access::kCommandSlotAddressOffset] = 0;
                Log("Fatal", "PutOStream exception. address:" + std::to_string(device->GetAddress()) + " message[" +
                                 what + "]");
                continue;
            }
            if (written && slot[Access::kCommandSlotAddressOffset] != 0) {
                operation_ids[slot[Access::kCommandSlotAddressOffset]] = device->GetCurrentOperationId();
            } else {
                slot[Access::kCommandSlotAddressOffset] = 0;
            }
        }
        if (!operation_ids.empty()) {
            request = new RS485AccessRequest(this);
            request->SetBuffer(access_data_->GetBuffer(), access_data_->GetSize());
            request->SetOperationIdMap(operation_ids);
        }
    }
    if (!request) {
        CompleteCycle();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(request_mutex_);
        access_request_ = request;
    }
    const bool posted = PostRequest(request.duplicate());
    if (!posted) {
        // Once its last reference goes, the refused request answers
        // kCodeDropped to OnResponse, which completes the cycle.
        ForgetRequest();
        request = nullptr;
    }
    return posted;
}

bool RS485ChannelController::HasQuery(int address) const {
    std::lock_guard<std::mutex> lock(buffer_mutex_);
    const std::uint8_t* slot = access_data_->GetCommandSlot(address);
    return slot != nullptr && slot[Access::kCommandSlotAddressOffset] != 0;
}

void RS485ChannelController::OnResponse(int code, const std::uint8_t* response) {
    const std::int32_t status = response ? Access::ReadInt32(response + Access::kResponseStatusOffset) : 0;
    bool repoll_wanted = false;
    exchange_failed_ =
        code != RS485AccessRequest::kCodeSuccess || response == nullptr || status != Access::kResponseStatusSuccess;
    if (exchange_failed_) {
        const std::string status_text =
            status == Access::kResponseStatusBusy ? std::string("pvcmd thread busy") : std::to_string(status);
        LoggerLog::Info(kTag, "orvfcd communication failed. error_code:[" + std::to_string(code) + "] status:[" +
                                  status_text + "]");
    } else {
        const auto now = std::make_shared<TimeStamp>(Clock::Now());
        for (const auto& device : GetDeviceControllers()) {
            if (!device) {
                Log("Error", "skip dev_ctl null");
                continue;
            }
            if (!HasQuery(device->GetAddress())) continue;
            std::string what;
            const bool done = Guarded(
                [&] { device->ReceiveResponse(Access::GetResultSlot(response, device->GetAddress()), now); }, &what);
            if (!done) {
                Log("Fatal", "ReceiveResponse exception. address:" + std::to_string(device->GetAddress()) +
                                 " message[" + what + "]");
            }
            if (!device->HasResponded()) repoll_wanted = true;
        }
    }
    ForgetRequest();
    bool repolled = false;
    if (channel_worker_ && !channel_worker_->IsWaiting() && repoll_wanted && running_ && !stopping_) {
        if (++repoll_count_ <= kMaxRepolls) repolled = StartDeviceCommunication();
    }
    if (channel_state_) channel_state_->OnCycleComplete(*this);
    if (!repolled && channel_worker_) channel_worker_->WakeUp();
    if (!is_broadcast_) WriteZelLog();
}

void RS485ChannelController::OnBeforeSend(int id) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    executed_request_id_ = id;
}

bool RS485ChannelController::IsContinue() { return channel_state_ ? channel_state_->IsContinue(*this) : true; }

void RS485ChannelController::OnFinish() {
    {
        std::lock_guard<std::mutex> lock(request_mutex_);
        if (access_request_) access_request_->Cancel();
    }
    ForgetRequest();
    if (channel_state_) channel_state_->OnChannelFinished(*this);
}

int RS485ChannelController::GetInterval() {
    const int interval = interval_;
    return idle_cycle_ || exchange_failed_ ? std::max(interval, kIdleCycleMs) : interval;
}

void RS485ChannelController::WriteZelLog() {
    std::string what;
    if (!Guarded([&] { services_->WriteInterfaceLog(); }, &what)) {
        Log("Error", "WriteZelLog exception. message[" + what + "]");
    }
}

// ---- Stand-ins of the broadcast cycle ----

void RS485ChannelController::StartDeviceCommunicationForBroadcast() {
    // Until the broadcast cycle exists a broadcast channel is polled like any
    // other, so that its devices still log.
    Log("Debug", "broadcast cycle not built, normal poll");
    StartDeviceCommunication();
}

void RS485ChannelController::ForceBroadcast() {
    char line[96];
    std::snprintf(line, sizeof(line), "ForceBroadcast skipped, no broadcast cycle. rate:%.1f",
                  static_cast<double>(output_control_->GetSelfConsumptionOutputRate()));
    Log("Debug", line);
}

void RS485ChannelController::ClearFpgaCommand(bool /*all*/) {
    if (channel_state_ && channel_state_->IsLogging() && output_control_->IsSelfConsumptionEnabled()) {
        Log("Debug", "ClearFpgaCommand skipped, no broadcast cycle");
    }
}

void RS485ChannelController::UpdateFpgaCommand() { Log("Debug", "UpdateFpgaCommand skipped, no broadcast cycle"); }

void RS485ChannelController::InitBroadcastTimers() {}

void RS485ChannelController::SetupSelfConsumptionPramSettings() {
    if (output_control_->IsSelfConsumptionEnabled()) {
        Log("Debug", "SetupSelfConsumptionPramSettings skipped, no broadcast cycle");
    }
}

void RS485ChannelController::Log(const std::string& level, const std::string& message) const {
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "<C%d> ", static_cast<int>(GetChannelNumber()));
    const std::string line = prefix + message;
    if (level == "Verbose") {
        LoggerLog::Verbose(kTag, line);
    } else if (level == "Info") {
        LoggerLog::Info(kTag, line);
    } else if (level == "Warn") {
        LoggerLog::Warning(kTag, line);
    } else if (level == "Error") {
        LoggerLog::Error(kTag, line);
    } else if (level == "Fatal") {
        LoggerLog::Fatal(kTag, line);
    } else {
        LoggerLog::Debug(kTag, line);
    }
}

}  // namespace orvf
