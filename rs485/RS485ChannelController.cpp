/*
 * Runs one channel's communication cycles against the daemon. In a poll cycle Execute gathers the
 * devices' queries into one shared buffer, posts it as a request with id 0 and returns; OnResponse
 * later hands out the result slots, re-polls silent devices and wakes the cycle thread. In a
 * broadcast pass the cycle thread does at most one job, waits for its outcome and wakes itself;
 * those requests carry ids from 1 upwards. The buffer, device list, current request, current send
 * and worker channel each have their own mutex, while sync_mutex_ keeps a pass and a forced
 * broadcast apart.
 */
#include "rs485/RS485ChannelController.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <utility>

#include <Poco/Exception.h>

#include "foundation/StringUtil.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Channel.h"
#include "foundation/Clock.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "platform/NoBoard.h"
#include "rs485/AngifWrapper.h"
#include "rs485/ChannelWorker.h"
#include "rs485/CtifWrapper.h"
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
#include "settings/LoggerSettingXmlManager.h"
#include "settings/VaildTimeManager.h"

namespace orvf {

namespace {

const std::string kTag = "485ChCtl";
using Access = DeviceComProcessAccessData;

// Sleep of a broadcast pass that found nothing to do.
constexpr int kBroadcastIdleMs = 10;
// Analog broadcast interval of a control that has none of its own.
constexpr int kDefaultBroadcastIntervalMs = 10000;
// Wait of an attempt of a forced broadcast; also the least wait of any.
constexpr std::int64_t kForcedBroadcastWaitMs = 500;
// A synchronous send without a wait of its own still ends: its exchange is
// bounded by the connection, write and read deadlines, this is beyond them.
constexpr std::int64_t kSendOneDeviceWaitMs =
    2 * RS485AccessRequest::kDefaultWriteTimeout.count() + RS485AccessRequest::kDefaultReadTimeout.count() + 5000;
const char kPassName[] = "StartDeviceCommunicationForBroadcast";

// What an exception says, for a log line; nothing leaves a channel thread.
template <class Body>
bool Guarded(const Body& body, std::string* what) {
    // Poco::Exception derives from std::exception, so its handler has to come first; in the other
    // order displayText, which adds the exception's name to its message, would never be used.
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

// A null services or output_control falls back to the registered instance. The output control is
// dereferenced in the body, so one must be passed or registered before a controller is built.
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
    // A missing channel is tolerated throughout: the number and the interval are then 0, and
    // SetupDevices builds no device list.
    interval_ = logging_info_channel_ ? logging_info_channel_->GetInterval() : 0;
    // Both stop-command stores start on a NoBoard, so ctif_ and angif_ are non-null from the
    // beginning and the code that sets or clears commands can use them without a check.
    const auto no_board = std::make_shared<NoBoard>();
    ctif_ = std::make_shared<CtifWrapper>(no_board, 0);
    angif_ = std::make_shared<AngifWrapper>(no_board, [] { return std::optional<std::int32_t>(); });
}

void RS485ChannelController::SetStopCommandStores(std::shared_ptr<CtifWrapper> contact,
                                                  std::shared_ptr<AngifWrapper> analog) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    // channel_worker_ stays set after Stop, so the stores can be exchanged only before the first
    // Start. The cycle thread reads both pointers without a lock, which is why a later exchange is
    // refused.
    if (channel_worker_) {
        Log("Error", "SetStopCommandStores refused, channel started");
        return;
    }
    // A null argument keeps the store already in place, so a caller can replace one of the two
    // alone.
    if (contact) ctif_ = std::move(contact);
    if (analog) angif_ = std::move(analog);
}

std::int64_t RS485ChannelController::GetMonotonicMs() { return Clock::MonotonicMs(); }

RS485ChannelController::~RS485ChannelController() {
    // Does nothing if the channel was never started or has been stopped already; the steps below
    // must therefore work with and without a preceding Stop.
    Stop();
    // Requests posted but never started (also without a Start) are released
    // here, while every member they could reach still exists.
    std::unique_ptr<Channel> worker;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        // Set under the mutex that PostRequest holds while it tests the flag, so no request can
        // enter the channel after it has been moved out.
        worker_closed_ = true;
        worker = std::move(worker_channel_);
    }
    // Destroyed outside worker_mutex_: requests released here call back into this controller, and
    // a callback that posts would take the same mutex again.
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
    // Stop leaves both channel_worker_ and stopping_ set, so a controller can be started once and
    // a Start after Stop returns here.
    if (channel_worker_ || stopping_) return;
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        send_request_id_ = 0;
        executed_request_id_ = 0;
    }
    // The device list, the address entries in the buffer and the start states are complete before
    // the cycle thread exists, so the first cycle finds them ready.
    SetupDevices();
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        if (worker_channel_) worker_channel_->Start();
    }
    // Set before the cycle thread starts: an Execute that finds running_ false polls nothing and
    // merely completes its cycle.
    running_ = true;
    started_ = true;
    char name[16];
    std::snprintf(name, sizeof(name), "485Ch%d", static_cast<int>(GetChannelNumber()));
    channel_worker_ = std::make_unique<ChannelWorker>(this, name);
    if (!channel_worker_->Start()) {
        // No cycle will ever run: a waiter on the state's result is released.
        Log("Error", "cycle thread not started");
        // channel_worker_ is kept although its thread did not start, so a later Stop still closes
        // the worker channel and releases what is queued there.
        if (channel_state_) channel_state_->OnChannelFinished(*this);
    }
}

// Ends polling without ending the threads: the exchange in progress is still handled, OnResponse
// starts no further re-poll, and following cycles complete without a request until IsContinue or
// Stop ends them.
void RS485ChannelController::ClearRunning() { running_ = false; }

void RS485ChannelController::Stop() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    if (!channel_worker_ || stopping_) return;
    // Set before the cycle thread is told to stop, so that a response arriving meanwhile does not
    // start a re-poll that the join below would then have to wait for.
    stopping_ = true;
    channel_worker_->Stop();
    // Bounded by the cycle in progress, whose exchange has its deadlines; the
    // cycle thread's OnFinish cancels the request still out and tells the
    // state that the channel has ended.
    channel_worker_->Join();
    // Once no pass can store a stop command again.
    ClearFpgaCommand(true);
    std::unique_ptr<Channel> worker;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        // Closing comes after the join, because a broadcast pass still waiting for its send needs
        // the channel until that outcome arrives. From here on PostRequest refuses and drops
        // whatever it is given.
        worker_closed_ = true;
        worker = std::move(worker_channel_);
    }
    // A running exchange finishes; queued requests are released and their
    // callbacks hear kCodeDropped, with this controller still whole.
    worker.reset();
    ForgetRequest();
    started_ = false;
}

// Builds a controller for each configured device and chooses its first state. The channel state's
// choice is the base; Initialize is turned into Logging for a device that is not a PCS, and IGO
// control, where enabled and offered by the device, overrides either. A logging channel also
// registers the devices' value records and prepares the self-consumption settings.
void RS485ChannelController::SetupDevices() {
    RS485DeviceState* initial = channel_state_ ? channel_state_->GetInitialDeviceState(*this) : nullptr;
    const bool logging = channel_state_ && channel_state_->IsLogging();
    if (!logging_info_channel_) return;
    // A channel that is not logging gives its devices a one-shot wrapper around the services
    // instead of the services themselves.
    const std::shared_ptr<RS485DeviceServices> services =
        logging ? services_ : std::make_shared<RS485OneShotDeviceServices>(services_);
    const bool serial = logging_info_channel_->GetChannelType() == Access::kChannelTypeSerial;
    std::vector<std::shared_ptr<RS485DeviceValueRecord>> records;
    DeviceControllerList devices;
    for (const auto& info : logging_info_channel_->GetDevices()) {
        if (!info) continue;
        std::string what;
        // Each device is set up under its own guard, so one that throws is logged and left out of
        // the list while the others are still polled.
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
                    // The address entries live in the buffer that requests are copied from, so
                    // they are written under buffer_mutex_. A device whose address has no entry
                    // gets none but stays in the list.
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
        // The new list is built aside and put in place in one step, so a concurrent
        // GetDeviceControllers sees either the old list or the complete new one.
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

// Returns a copy of the list. Callers go through it without holding devices_mutex_, and a device
// removed meanwhile stays alive until the last copy is gone.
RS485ChannelController::DeviceControllerList RS485ChannelController::GetDeviceControllers() const {
    std::lock_guard<std::mutex> lock(devices_mutex_);
    return device_controllers_;
}

// The predicate runs with devices_mutex_ held and must not call back into anything that reads the
// device list, as the mutex is not recursive.
void RS485ChannelController::RemoveDeviceControllers(
    const std::function<bool(const RS485DeviceController&)>& predicate) {
    // Declared before the lock, hence destroyed after it: the last reference to a removed device
    // goes when devices_mutex_ is free again.
    DeviceControllerList removed;
    std::lock_guard<std::mutex> lock(devices_mutex_);
    auto keep = device_controllers_.begin();
    // Compacts in place and keeps the order. With A, B, C and a predicate matching B, A stays at
    // 0, B moves to removed, C moves to 1, and erase cuts the list from 2. Null entries are kept.
    for (auto& device : device_controllers_) {
        if (device && predicate(*device)) {
            removed.push_back(std::move(device));
        } else {
            *keep++ = std::move(device);
        }
    }
    device_controllers_.erase(keep, device_controllers_.end());
}

// Takes effect at the next Execute, which then runs a poll cycle with the channel's own interval;
// a broadcast pass already under way finishes first.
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

// The first device with this address decides the result; 0 is also the answer when the channel has
// no such device.
std::int32_t RS485ChannelController::RequestRestart(std::int32_t address) {
    for (const auto& device : GetDeviceControllers()) {
        if (device && device->GetAddress() == address) return device->RequestRestart();
    }
    return 0;
}

// Stops at the first device that answers 1, so the devices after it are not asked.
std::int32_t RS485ChannelController::SetNeedsRestartAllPcs() {
    for (const auto& device : GetDeviceControllers()) {
        if (device && device->SetNeedsRestartAllPcs() == 1) return 1;
    }
    return 0;
}

// ---- Requests ----

std::shared_ptr<DeviceComProcessAccessData> RS485ChannelController::CopyRequestBuffer() const {
    // Cloned under the buffer mutex, so the copy cannot contain a half-written set of slots.
    std::lock_guard<std::mutex> lock(buffer_mutex_);
    return access_data_->Clone();
}

// Takes over one reference from the caller, which is why callers pass request.duplicate(). On
// refusal the request is dropped and that reference released here, so the caller must not release
// it again.
bool RS485ChannelController::PostRequest(RS485AccessRequest* request) {
    if (request == nullptr) return false;
    const char* refusal = nullptr;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        if (worker_closed_ || !worker_channel_) {
            // Only while a broadcast is being sent does a pending request lead to refusal;
            // otherwise the new one queues behind it. A retry of the broadcast thus fails at once
            // instead of piling up behind an attempt that is still stuck.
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
    // Dropped now, not when its last holder lets it go: a waiter for it may
    // hold it too.
    request->Drop();
    request->release();
    return false;
}

void RS485ChannelController::RequestWakeUp() {
    if (!channel_worker_) return;
    Log("Debug", "Rq WakeUp");
    channel_worker_->Interrupt();
}

void RS485ChannelController::ForgetRequest() {
    // Declared before the lock so that it is destroyed after it. Letting go of the last reference
    // can run the request's callback, and OnResponse calls ForgetRequest again, which would
    // deadlock on request_mutex_ if it were still held.
    RS485AccessRequest::Ptr request;
    std::lock_guard<std::mutex> lock(request_mutex_);
    request.swap(access_request_);
}

void RS485ChannelController::CompleteCycle() {
    // The state hears of the end before the cycle thread is woken, so whatever it notes there is
    // in place when that thread goes on.
    if (channel_state_) channel_state_->OnCycleComplete(*this);
    if (channel_worker_) channel_worker_->WakeUp();
}

// ---- The cycle ----

void RS485ChannelController::Execute() {
    std::string what;
    const bool done = Guarded(
        [&] {
            // Assumed idle until a request is really out, so that a cycle that returns early or
            // throws is followed by at least the idle pause.
            idle_cycle_ = true;
            if (!running_) {
                ForgetRequest();
                CompleteCycle();
                return;
            }
            if (channel_state_) channel_state_->PrepareCycle(*this);
            repoll_count_ = 0;
            // A poll asks every device; a broadcast pass asks one device at
            // most, every 10 ms, and that device starts its cycle when it is
            // asked (SendOneDevice): its error rate counts its own polls, not
            // the passes.
            if (!is_broadcast_) {
                for (const auto& device : GetDeviceControllers()) {
                    if (device) device->StartCycle();
                }
            }
            {
                // Held through a whole broadcast pass, including its wait for the daemon, so
                // ForceBroadcast cannot change the send state in the middle. In a poll cycle it is
                // released before the request is built.
                std::lock_guard<std::mutex> sync(sync_mutex_);
                // A device number of 0 means that the timers are not set up. InitBroadcastTimers
                // leaves it at 0 while the control is off, so this is repeated until the control
                // comes on.
                if (monitoring_device_no_ == 0) InitBroadcastTimers();
                if (output_control_->IsSelfConsumptionEnabled()) {
                    const bool valid =
                        VaildTimeManager::GetInstance()->IsMeasurementValidTime(TimeStamp(Clock::Now()));
                    // The interface-board command is touched only when the valid time begins or
                    // ends, not on every cycle; the first value was already applied by
                    // SetupSelfConsumptionPramSettings.
                    if (valid != measurement_valid_time_) {
                        Log("Debug", "Execute chg Mm Vl Tm");
                        measurement_valid_time_ = valid;
                        UpdateFpgaCommand();
                    }
                }
                if (is_broadcast_) {
                    // The pass wakes the cycle thread itself and sets the
                    // interval to 0 or 10.
                    idle_cycle_ = false;
                    interval_ = 0;
                    StartDeviceCommunicationForBroadcast();
                    return;
                }
            }
            // Read again for each poll cycle, because broadcast passes leave 0 or 10 in interval_
            // and the control may have been disabled since the last one.
            interval_ = logging_info_channel_ ? logging_info_channel_->GetInterval() : 0;
            idle_cycle_ = !StartDeviceCommunication();
        },
        &what);
    if (!done) {
        // The cycle must still end, or the cycle thread would wait until Stop;
        // and a broadcast pass that fails so again and again must not spin.
        Log("Fatal", "Execute exception. message[" + what + "]");
        idle_cycle_ = true;
        CompleteCycle();
    }
}

// Returns true when a request is queued whose OnResponse will end the cycle. When it returns false
// the cycle has been ended already, either by CompleteCycle because no device had a query, or by
// the kCodeDropped answer of the refused request. It serves first polls and re-polls alike.
bool RS485ChannelController::StartDeviceCommunication() {
    output_control_->NotifyStartCommunication();
    const bool serial = access_data_->GetChannelType() == Access::kChannelTypeSerial;
    std::map<int, int> operation_ids;
    RS485AccessRequest::Ptr request;
    {
        // Held from the first slot written until SetBuffer has copied the bytes, so a request
        // carries one consistent set of queries. GetDeviceControllers takes devices_mutex_ inside
        // this lock; keep that order, and never take buffer_mutex_ while holding devices_mutex_.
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
                // A throw may leave the slot half written. Zeroing its address byte marks it as
                // unused, so neither this request nor HasQuery takes it for a query.
                slot[Access::kCommandSlotAddressOffset] = 0;
                Log("Fatal", "PutOStream exception. address:" + std::to_string(device->GetAddress()) + " message[" +
                                 what + "]");
                continue;
            }
            // The address byte serves as the key for the log. If the device at address 3 writes a
            // query with operation 12, the map gets 3 -> 12; a slot whose address byte is 0 holds
            // no query and is not counted.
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
        // Stored before posting: the worker may finish the exchange before PostRequest returns,
        // and its ForgetRequest would then find nothing, leaving a finished request behind.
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

// Tells from the buffer as last filled whether a device was asked. This holds in OnResponse
// because the slots are not rewritten until the response has been handled.
bool RS485ChannelController::HasQuery(int address) const {
    std::lock_guard<std::mutex> lock(buffer_mutex_);
    const std::uint8_t* slot = access_data_->GetCommandSlot(address);
    return slot != nullptr && slot[Access::kCommandSlotAddressOffset] != 0;
}

void RS485ChannelController::OnResponse(int code, const std::uint8_t* response) {
    // With no response the status reads 0, so the error code, not the status, tells a failed
    // exchange in the log line below.
    const std::int32_t status = response ? Access::ReadInt32(response + Access::kResponseStatusOffset) : 0;
    bool repoll_wanted = false;
    // Besides choosing the branch here, the flag makes GetInterval pause for at least
    // kIdleCycleMs, so a daemon that fails immediately is not called in a tight loop.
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
            // A device that was not asked in this request has nothing in its result slot; passing
            // it on would be judged as that device's answer.
            if (!HasQuery(device->GetAddress())) continue;
            std::string what;
            const bool done = Guarded(
                [&] { device->ReceiveResponse(Access::GetResultSlot(response, device->GetAddress()), now); }, &what);
            if (!done) {
                Log("Fatal", "ReceiveResponse exception. address:" + std::to_string(device->GetAddress()) +
                                 " message[" + what + "]");
            }
            // Only an exchange that worked can ask for a re-poll, and one silent device is enough.
            // After a failed exchange the next cycle tries again instead.
            if (!device->HasResponded()) repoll_wanted = true;
        }
    }
    // Forgotten before the re-poll, which stores its own request in the same member; the other way
    // round the new request would be lost to OnFinish.
    ForgetRequest();
    bool repolled = false;
    if (channel_worker_ && !channel_worker_->IsWaiting() && repoll_wanted && running_ && !stopping_) {
        // Execute sets the count to 0 for each cycle. With a limit of 2, for example, the first
        // and second re-polls go out and the third is refused, so a device that stays silent
        // cannot hold the cycle forever.
        if (++repoll_count_ <= kMaxRepolls) repolled = StartDeviceCommunication();
    }
    if (channel_state_) channel_state_->OnCycleComplete(*this);
    // While a re-poll is out the cycle thread stays asleep; the response to that re-poll comes
    // through here again and wakes it.
    if (!repolled && channel_worker_) channel_worker_->WakeUp();
    if (!is_broadcast_) WriteZelLog();
}

void RS485ChannelController::OnBeforeSend(int id) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    executed_request_id_ = id;
}

void RS485ChannelController::OnRequestResponse(int request_id, int code, const std::uint8_t* response) {
    if (request_id == 0) {
        OnResponse(code, response);
        return;
    }
    // A synchronous send: only the device of the send in progress gets its
    // result slot; a reply to an earlier send reaches nobody. No re-poll,
    // and the waiter, not this thread, goes on with the pass.
    const std::int32_t status = response ? Access::ReadInt32(response + Access::kResponseStatusOffset) : 0;
    const bool failed =
        code != RS485AccessRequest::kCodeSuccess || response == nullptr || status != Access::kResponseStatusSuccess;
    if (failed) {
        const std::string status_text =
            status == Access::kResponseStatusBusy ? std::string("pvcmd thread busy") : std::to_string(status);
        LoggerLog::Info(kTag, "orvfcd communication failed. error_code:[" + std::to_string(code) + "] status:[" +
                                  status_text + "]");
    }
    std::shared_ptr<RS485DeviceController> device;
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        // The id and the device are compared and taken under one lock, so they belong to the same
        // send. If send 7 timed out and send 8 is in progress, a late reply to 7 does not match
        // and device stays null.
        current = request_id == send_request_id_;
        if (current) device = send_device_;
    }
    // Broadcast sends have no send device, so their response ends here without reaching any
    // controller. The device is called outside send_mutex_, with the copied pointer keeping it
    // alive.
    if (!failed && device) {
        std::string what;
        const auto now = std::make_shared<TimeStamp>(Clock::Now());
        if (!Guarded([&] { device->ReceiveResponse(Access::GetResultSlot(response, device->GetAddress()), now); },
                     &what)) {
            Log("Fatal", "ReceiveResponse exception. address:" + std::to_string(device->GetAddress()) + " message[" +
                             what + "]");
        }
    }
    if (is_broadcast_ && channel_state_) channel_state_->OnCycleComplete(*this);
    if (current) {
        const int rt = code == RS485AccessRequest::kCodeSuccess && response != nullptr ? static_cast<int>(status) : 1;
        Log("Verbose", StringUtil::Format("set rt:%d", rt));
    }
}

// Without a state the channel runs until it is stopped.
bool RS485ChannelController::IsContinue() { return channel_state_ ? channel_state_->IsContinue(*this) : true; }

void RS485ChannelController::OnFinish() {
    {
        std::lock_guard<std::mutex> lock(request_mutex_);
        // A running exchange is cut by this, so the worker channel that Stop destroys afterwards
        // does not have to sit out the daemon's time-outs.
        if (access_request_) access_request_->Cancel();
    }
    ForgetRequest();
    if (channel_state_) channel_state_->OnChannelFinished(*this);
}

int RS485ChannelController::GetInterval() {
    const int interval = interval_;
    // A longer interval of the channel is kept, a shorter one is raised. With an interval of 0, a
    // cycle that asked nobody or failed waits kIdleCycleMs, while a successful poll or a broadcast
    // pass goes on at once.
    return idle_cycle_ || exchange_failed_ ? std::max(interval, kIdleCycleMs) : interval;
}

void RS485ChannelController::WriteZelLog() {
    std::string what;
    // Guarded because it is called at the end of a response or a sweep, where a failure to write
    // the log must not disturb the communication.
    if (!Guarded([&] { services_->WriteInterfaceLog(); }, &what)) {
        Log("Error", "WriteZelLog exception. message[" + what + "]");
    }
}

// ---- The broadcast cycle ----

bool RS485ChannelController::IsLoggingState() const { return channel_state_ && channel_state_->IsLogging(); }

void RS485ChannelController::SetupSelfConsumptionPramSettings() {
    std::lock_guard<std::mutex> sync(sync_mutex_);
    // Returning to 0 makes the next Execute set up the broadcast timers again for the devices
    // found here.
    monitoring_device_no_ = 0;
    has_ocontrol_pcs_ = false;
    has_purchase_meter_ = false;
    if (!logging_info_channel_ || !IsLoggingState()) return;
    if (output_control_->IsSelfConsumptionEnabled()) {
        DetectOutputControlledPcs();
        DetectPurchaseMeter();
        measurement_valid_time_ = VaildTimeManager::GetInstance()->IsMeasurementValidTime(TimeStamp(Clock::Now()));
        Log("Verbose", "SetupSelfConsumptionPramSettings First Set Vl Tm");
        UpdateFpgaCommand();
    } else {
        // With the control off, a stop command left from earlier must not remain in either store,
        // whatever mode it was made for.
        ClearFpgaCommand(true);
    }
}

// One such PCS is enough. The flag decides whether a broadcast pass considers the output rate at
// all or just monitors the devices.
void RS485ChannelController::DetectOutputControlledPcs() {
    has_ocontrol_pcs_ = false;
    if (!output_control_->IsSelfConsumptionEnabled()) return;
    for (const auto& device : GetDeviceControllers()) {
        if (device && device->GetOControlOperationController() != nullptr && device->IsPCSDevice()) {
            has_ocontrol_pcs_ = true;
            Log("Debug", "has OCtl PCS");
            return;
        }
    }
}

void RS485ChannelController::DetectPurchaseMeter() {
    has_purchase_meter_ = false;
    if (output_control_->GetPurchaseMeterDeviceIds().empty()) return;
    const DeviceControllerList devices = GetDeviceControllers();
    for (std::size_t index = 0; index < devices.size(); ++index) {
        const auto& device = devices[index];
        if (!device || !output_control_->IsPurchaseMeter(device->GetDeviceNumber())) continue;
        has_purchase_meter_ = true;
        // The position in the device list, counted from 0 with null entries included.
        // MonitoringStep compares it with its own number less one, so a meter at index 2 is the
        // one skipped when the sweep reaches device 3. The first match wins.
        purchase_meter_index_ = static_cast<int>(index);
        Log("Debug", StringUtil::Format("has OCtl PurMeter id:%d cnt:1", static_cast<int>(device->GetDeviceNumber())));
        return;
    }
}

void RS485ChannelController::InitBroadcastTimers() {
    // Tried again every cycle until the control is on.
    if (!output_control_->IsSelfConsumptionEnabled()) return;
    const std::int64_t now = GetMonotonicMs();
    // Marks the timers as set up and lets the first sweep begin with the first device; device
    // numbers in a sweep count from 1.
    monitoring_device_no_ = 1;
    SetSendDevice(nullptr);
    if (is_broadcast_) {
        monitor_interval_ = logging_info_channel_ ? logging_info_channel_->GetInterval() : 0;
        // The three clocks start together, so monitoring, meter polling and analog broadcasting
        // each first fall due one interval from now.
        monitor_start_ = now;
        purchase_meter_monitor_start_ = now;
        broadcast_start_ = now;
        broadcasting_ = false;
        // Without an analog interval of its own the control gets the default of 10000 ms and a
        // prohibited time of 0, so monitoring is not held back before a broadcast.
        const std::optional<std::int32_t> analog_interval = output_control_->GetAnalogBroadcastIntervalMs();
        broadcast_interval_ = analog_interval ? *analog_interval : kDefaultBroadcastIntervalMs;
        purchase_meter_interval_ = output_control_->GetPurchaseMeterIntervalMs(monitor_interval_);
        monitoring_sweeps_ = 0;
        prohibited_time_ =
            analog_interval ? LoggerSettingXmlManager::GetInstance()->GetSelfConsumptionAnalogMonitoringSendProhibitedTime()
                            : 0;
        Log("Debug", StringUtil::Format("prohibited_time_:%d ms", prohibited_time_));
    } else {
        monitor_interval_ = 0;
        broadcast_interval_ = 0;
        purchase_meter_interval_ = 0;
        monitor_start_ = 0;
        purchase_meter_monitor_start_ = 0;
        broadcast_start_ = 0;
        monitoring_sweeps_ = 0;
        prohibited_time_ = 0;
        last_output_rate_ = -1.0f;
    }
}

// Does at most one job per pass, so the order of the branches is their priority: a broadcast that
// is due, the periodic repeat, the purchase meter, then one monitoring step. A pass that did
// something leaves the interval at 0 and the next follows directly; one that found nothing waits
// 10 ms. Execute calls it with sync_mutex_ held.
void RS485ChannelController::StartDeviceCommunicationForBroadcast() {
    const std::int64_t now = GetMonotonicMs();
    const std::int64_t monitor_elapsed = now - monitor_start_;
    const std::int64_t purchase_meter_monitor_elapsed = has_purchase_meter_ ? now - purchase_meter_monitor_start_ : 0;
    interval_ = 0;
    SetSendDevice(nullptr);
    const long long tick = now;
    if (monitoring_device_no_ == 0) {
        // The control was off when the timers were due: nothing is timed yet.
        interval_ = kBroadcastIdleMs;
    } else if (!has_ocontrol_pcs_) {
        // With no PCS to control there is nothing to broadcast, so only the meter and the sweep
        // compete here, the meter first.
        if (has_purchase_meter_ && purchase_meter_monitor_elapsed >= purchase_meter_interval_) {
            PollPurchaseMeter(now, purchase_meter_monitor_elapsed, "6");
        } else if (monitor_elapsed <= monitor_interval_) {
            interval_ = kBroadcastIdleMs;
        } else {
            MonitoringStep(now, StringUtil::Format("%s7 tick:%lld, monitor_elapsed:%lld", kPassName, tick,
                                       static_cast<long long>(monitor_elapsed)));
        }
    } else {
        const float rate = output_control_->GetSelfConsumptionOutputRate();
        const std::int64_t bc_elapsed = now - broadcast_start_;
        // Keeps the last part of the analog interval free of monitoring, so a poll does not delay
        // the coming broadcast. With an interval of 10000 ms and a prohibited time of 3000 ms,
        // monitoring is allowed until 7000 ms after the last broadcast began.
        const std::int64_t allow_elapsed = static_cast<std::int64_t>(broadcast_interval_) - prohibited_time_;
        const bool analog = output_control_->IsSelfConsumptionAnalogMode();
        const bool digital = output_control_->IsSelfConsumptionDigitalMode();
        const auto tick_line = [&](int rule) {
            return StringUtil::Format("%s%d tick:%lld, monitor_elapsed:%lld, bc_elapsed:%lld, allow_elapsed:%lld", kPassName, rule,
                          tick, static_cast<long long>(monitor_elapsed), static_cast<long long>(bc_elapsed),
                          static_cast<long long>(allow_elapsed));
        };
        const auto took = [&] { return static_cast<long long>(GetMonotonicMs() - now); };
        if (analog && bc_elapsed > broadcast_interval_) {
            Log("Verbose", tick_line(1));
            // The interval runs from the start of the pass, so the time spent on sending does not
            // push later broadcasts back. It restarts even when SendDeviceBroadcast finds the rate
            // unchanged and sends nothing.
            broadcast_start_ = now;
            SendDeviceBroadcast(false);
            if (last_output_rate_ == -1.0f) last_output_rate_ = rate;
            Log("Verbose", StringUtil::Format("ana bc %lld ms", took()));
        } else if (digital && last_output_rate_ != rate) {
            Log("Verbose", tick_line(2));
            SendDeviceBroadcast(false);
            // Still -1 means that no PCS took the query. Noting the rate anyway keeps this branch
            // from being chosen on every pass, which would shut out the monitoring below it.
            if (last_output_rate_ == -1.0f) last_output_rate_ = rate;
            Log("Verbose", StringUtil::Format("degital bc %lld ms", took()));
        } else if (monitoring_sweeps_ > 4) {
            // Reached after five complete sweeps without a broadcast in between, as a broadcast
            // sets the count back to 0.
            Log("Verbose", tick_line(3));
            // The same rate once more, in case a PCS missed it.
            const float kept = last_output_rate_;
            // A last rate of -1 differs from a real rate, so SendDeviceBroadcast does not return
            // early as it would for an unchanged one. If nothing could be sent, the kept value is
            // put back.
            last_output_rate_ = -1.0f;
            SendDeviceBroadcast(false);
            if (last_output_rate_ == -1.0f) last_output_rate_ = kept;
            monitoring_sweeps_ = 0;
            Log("Verbose", StringUtil::Format("cycle bc %lld ms", took()));
        } else if (has_purchase_meter_ && purchase_meter_monitor_elapsed >= purchase_meter_interval_) {
            PollPurchaseMeter(now, purchase_meter_monitor_elapsed, "4");
        } else if ((digital && monitor_elapsed > monitor_interval_) ||
                   (analog && monitor_elapsed > monitor_interval_ && bc_elapsed < allow_elapsed)) {
            // Digital mode needs only the monitoring interval to have passed; analog mode must
            // also be outside the prohibited time before its next broadcast.
            MonitoringStep(now, tick_line(5));
        } else {
            interval_ = kBroadcastIdleMs;
        }
    }
    // The sends above have already waited for their outcome, and OnRequestResponse does not wake
    // the cycle thread, so the pass has to do it.
    if (channel_worker_) channel_worker_->WakeUp();
}

void RS485ChannelController::PollPurchaseMeter(std::int64_t now, std::int64_t purchase_meter_monitor_elapsed,
                                               const char* rule) {
    Log("Verbose", StringUtil::Format("%s%s tick:%lld, purchase_meter_monitor_elapsed:%lld", kPassName, rule,
                          static_cast<long long>(now), static_cast<long long>(purchase_meter_monitor_elapsed)));
    const DeviceControllerList devices = GetDeviceControllers();
    // The index was found at set-up and the list can have become shorter since, so it is checked
    // against the current copy.
    if (purchase_meter_index_ >= 0 && static_cast<std::size_t>(purchase_meter_index_) < devices.size() &&
        devices[static_cast<std::size_t>(purchase_meter_index_)]) {
        const auto device = devices[static_cast<std::size_t>(purchase_meter_index_)];
        // Named before the send so that OnRequestResponse finds the receiver of the result slot,
        // and cleared afterwards so that a late reply reaches no device.
        SetSendDevice(device);
        SendOneDevice(device);
        SetSendDevice(nullptr);
    }
    Log("Verbose", StringUtil::Format("purchase meter monitoring dev[%d] %lld ms", purchase_meter_index_,
                          static_cast<long long>(GetMonotonicMs() - now)));
    // Set also when there was no device to ask; otherwise the meter would stay due and its branch
    // would win every pass over the monitoring.
    purchase_meter_monitor_start_ = now;
}

void RS485ChannelController::MonitoringStep(std::int64_t now, const std::string& tick_line) {
    Log("Verbose", tick_line);
    const DeviceControllerList devices = GetDeviceControllers();
    const bool is_purchase_meter = has_purchase_meter_ && monitoring_device_no_ - 1 == purchase_meter_index_;
    const std::size_t index = static_cast<std::size_t>(monitoring_device_no_ - 1);
    // The purchase meter's turn passes without a send, because it is polled on its own interval. A
    // null entry likewise uses up its turn.
    if (!is_purchase_meter && index < devices.size() && devices[index]) {
        SetSendDevice(devices[index]);
        SendOneDevice(devices[index]);
        SetSendDevice(nullptr);
    }
    Log("Verbose", StringUtil::Format("monitoring dev[%d] %lld ms", monitoring_device_no_,
                          static_cast<long long>(GetMonotonicMs() - now)));
    // With three devices the passes ask 1, 2 and 3; the step to 4 exceeds the list, so the number
    // returns to 1 and one sweep is counted. Until then monitor_start_ stays unchanged, so the
    // devices of one sweep follow each other without waiting for another interval. An empty list
    // wraps at once.
    if (++monitoring_device_no_ > static_cast<int>(devices.size())) {
        monitoring_device_no_ = 1;
        monitor_start_ = now;
        ++monitoring_sweeps_;
        Log("Debug", "monitoring dev All Send");
        WriteZelLog();
    }
}

void RS485ChannelController::SetSendDevice(std::shared_ptr<RS485DeviceController> device) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    // The previous device leaves with the parameter, after the lock is gone, so a controller whose
    // last reference this was is not destroyed under send_mutex_.
    send_device_.swap(device);
}

int RS485ChannelController::NextSendRequestId() {
    std::lock_guard<std::mutex> lock(send_mutex_);
    // Ids run from 1 to INT_MAX and then start at 1 again. They must not become 0, which marks a
    // poll request and would send the outcome to OnResponse.
    send_request_id_ = send_request_id_ >= INT_MAX || send_request_id_ < 0 ? 1 : send_request_id_ + 1;
    return send_request_id_;
}

// Empties the address entries and command slots of the channel's devices, so that the next request
// names just what is written afterwards. The caller holds buffer_mutex_.
void RS485ChannelController::ClearDeviceEntries() {
    for (const auto& device : GetDeviceControllers()) {
        if (!device) continue;
        const int address = device->GetAddress();
        std::uint8_t* entry = access_data_->GetChannelType() == Access::kChannelTypeSerial
                                  ? access_data_->GetPortEntry(address)
                                  : access_data_->GetLanEntry(address);
        if (entry != nullptr) entry[0] = 0;
        if (std::uint8_t* slot = access_data_->GetCommandSlot(address)) slot[Access::kCommandSlotAddressOffset] = 0;
    }
}

// Puts back the entry of one device after ClearDeviceEntries, along with the channel number and
// baud rate of a serial channel. The caller holds buffer_mutex_.
void RS485ChannelController::PutDeviceEntry(RS485DeviceController& device) {
    if (access_data_->GetChannelType() == Access::kChannelTypeSerial) {
        std::uint8_t* buffer = access_data_->GetBuffer();
        Access::WriteInt32(buffer + Access::kSerialChannelNumberOffset, GetChannelNumber());
        buffer[Access::kSerialBaudRateOffset] =
            static_cast<std::uint8_t>(logging_info_channel_ ? logging_info_channel_->GetBaudRate() : 0);
        if (std::uint8_t* entry = access_data_->GetPortEntry(device.GetAddress())) device.PutPortParams(entry);
    } else if (std::uint8_t* entry = access_data_->GetLanEntry(device.GetAddress())) {
        device.PutLanParams(entry);
    }
}

std::optional<int> RS485ChannelController::PostAndWait(RS485AccessRequest::Ptr request, std::future<int> outcome,
                                                       std::int64_t wait_ms) {
    // A refused request is dropped at once and fulfils its promise with 1.
    PostRequest(request.duplicate());
    // Blocks the calling thread; a negative wait counts as 0. On nullopt the request may still be
    // queued or running, so the caller has to cancel it.
    if (outcome.wait_for(std::chrono::milliseconds(std::max<std::int64_t>(wait_ms, 0))) !=
        std::future_status::ready) {
        return std::nullopt;
    }
    return outcome.get();
}

// Asks one device and waits for the outcome. The result is 0 for success but also when nothing was
// sent, otherwise the daemon's status or 1 for a failed, refused or timed-out exchange.
int RS485ChannelController::SendOneDevice(const std::shared_ptr<RS485DeviceController>& device) {
    if (!device) return 0;
    std::string what;
    int result = 1;
    const bool done = Guarded(
        [&] {
            if (!device->GetIsDeviceAccess()) {
                Log("Error", "SendOneDevice GetIsDeviceAccess no send");
                result = 0;
                return;
            }
            if (!device->GetIsEnableOControlPcs()) {
                Log("Error", "SendOneDevice GetIsEnableOControlPcs no send");
                result = 0;
                return;
            }
            {
                std::lock_guard<std::mutex> lock(worker_mutex_);
                // PostRequest would queue behind a pending request here, as no broadcast is being
                // sent; the device is skipped for this turn instead of adding its wait to that of
                // the other exchange.
                if (worker_channel_ && worker_channel_->HasPending()) {
                    Log("Debug", "worker_channel busy no req");
                    result = 0;
                    return;
                }
            }
            // Asked now: a new cycle of the device, counted for its rates;
            // its answer to the last ask must not keep this one out.
            device->StartCycle();
            RS485AccessRequest::Ptr request = new RS485AccessRequest(this);
            auto completion = std::make_shared<std::promise<int>>();
            std::future<int> outcome = completion->get_future();
            request->SetRequestId(NextSendRequestId());
            request->SetCompletion(completion);
            {
                std::lock_guard<std::mutex> lock(buffer_mutex_);
                ClearDeviceEntries();
                PutDeviceEntry(*device);
                std::uint8_t* slot = access_data_->GetCommandSlot(device->GetAddress());
                if (slot == nullptr || !device->PutOStream(slot) || slot[Access::kCommandSlotAddressOffset] == 0) {
                    // Nothing to ask this time: no exchange, and no empty
                    // result slot judged as the device's answer.
                    if (slot != nullptr) slot[Access::kCommandSlotAddressOffset] = 0;
                    // The request made above is released unposted on the way out and reports
                    // kCodeDropped. As its id is not 0, that does not go through OnResponse and
                    // starts no cycle handling there.
                    result = 0;
                    return;
                }
                request->SetBuffer(access_data_->GetBuffer(), access_data_->GetSize());
                request->SetOperationIdMap(
                    {{slot[Access::kCommandSlotAddressOffset], device->GetCurrentOperationId()}});
            }
            {
                std::lock_guard<std::mutex> lock(request_mutex_);
                access_request_ = request;
            }
            const std::int64_t started = GetMonotonicMs();
            // Waits up to 2 * 10000 + 10000 + 5000 = 35000 ms with the default time-outs, beyond
            // the deadlines of the exchange itself, so running out of time here is the exception.
            const std::optional<int> outcome_value = PostAndWait(request, std::move(outcome), kSendOneDeviceWaitMs);
            if (!outcome_value) {
                Log("Error", "SendOneDevice no outcome, cancelled");
                request->Cancel();
            }
            ForgetRequest();
            if (GetMonotonicMs() - started > monitor_interval_) Log("Error", "SendOneDevice monitoring timeout");
            result = outcome_value ? *outcome_value : 1;
        },
        &what);
    if (!done) {
        LoggerLog::Fatal(kTag, "XXXXX StartDeviceCommunicationForBroadcast Exception." + what);
        ForgetRequest();
        return 1;
    }
    return result;
}

// Sends the current output rate as one query, written by the first PCS of the channel that can
// form it, in up to three attempts. An unchanged rate is sent only when forced. Both callers hold
// sync_mutex_, which protects the last rate and the sweep count.
void RS485ChannelController::SendDeviceBroadcast(bool force, std::int64_t wait_ms) {
    const float rate = output_control_->GetSelfConsumptionOutputRate();
    if (rate == last_output_rate_ && !force) return;
    Log("Verbose", StringUtil::Format("SendDeviceBroadcast OCtl %f, %f", static_cast<double>(last_output_rate_),
                          static_cast<double>(rate)));
    int operation_id = 0;
    std::uint8_t address_byte = 0;
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard<std::mutex> lock(buffer_mutex_);
        ClearDeviceEntries();
        for (const auto& device : GetDeviceControllers()) {
            if (!device) continue;
            if (!device->IsPCSDevice()) {
                Log("Debug", "not PCS");
                continue;
            }
            std::uint8_t* slot = access_data_->GetCommandSlot(device->GetAddress());
            if (slot == nullptr) continue;
            PutDeviceEntry(*device);
            if (device->PutOStreamForBc(slot, &operation_id)) {
                address_byte = slot[Access::kCommandSlotAddressOffset];
                // Copied while the buffer is locked, so each attempt sends the same bytes although
                // buffer_mutex_ is free during the waits.
                buffer.assign(access_data_->GetBuffer(), access_data_->GetBuffer() + access_data_->GetSize());
                break;
            }
        }
    }
    // No PCS of the channel can take the query: the rate counts as not sent.
    if (buffer.empty()) return;
    last_output_rate_ = rate;
    // From here until the attempts are over, PostRequest refuses a request while another one is
    // pending.
    broadcasting_ = true;
    const bool analog = output_control_->IsSelfConsumptionAnalogMode();
    if (wait_ms <= 0) wait_ms = analog ? broadcast_interval_ : monitor_interval_;
    // A channel interval of 0 would give up on every attempt at once.
    if (wait_ms <= 0) wait_ms = kForcedBroadcastWaitMs;
    for (int attempt = 0; attempt < 3; ++attempt) {
        RS485AccessRequest::Ptr request = new RS485AccessRequest(this);
        auto completion = std::make_shared<std::promise<int>>();
        std::future<int> outcome = completion->get_future();
        // Each attempt gets a new id, so a late reply to an earlier attempt no longer counts as
        // the current one.
        request->SetRequestId(NextSendRequestId());
        request->SetCompletion(completion);
        request->SetBuffer(buffer.data(), static_cast<int>(buffer.size()));
        request->SetOperationIdMap({{address_byte, operation_id}});
        {
            std::lock_guard<std::mutex> lock(request_mutex_);
            access_request_ = request;
        }
        // The wait applies to each attempt: three time-outs at 500 ms take about 1500 ms. A
        // refused attempt returns 1 without waiting.
        std::optional<int> result = PostAndWait(request, std::move(outcome), wait_ms);
        if (!result) {
            Log("Error", "SendDeviceBroadcast bc timeout");
            request->Cancel();
            result = 1;
        }
        ForgetRequest();
        if (*result == 0) break;
        Log("Error", StringUtil::Format("SendDeviceBroadcast bc retry status:%d", *result));
    }
    broadcasting_ = false;
    // Also done when all three attempts failed, with the rate still noted as sent; the repeat
    // after further sweeps then sends it again.
    monitoring_sweeps_ = 0;
}

void RS485ChannelController::ForceBroadcast() {
    {
        // Waits for a broadcast pass in progress to end, then sends on the caller's thread, which
        // is blocked for the attempts.
        std::lock_guard<std::mutex> sync(sync_mutex_);
        if (!has_ocontrol_pcs_) return;
        // Digital mode waits 500 ms per attempt; analog mode its broadcast
        // interval, or 500 ms where no interval was set up.
        const bool analog = output_control_->IsSelfConsumptionAnalogMode();
        const std::int64_t wait_ms =
            analog && broadcast_interval_ > 0 ? broadcast_interval_ : kForcedBroadcastWaitMs;
        SendDeviceBroadcast(true, wait_ms);
    }
    // Woken after sync_mutex_ is released, since the cycle thread needs that mutex as soon as it
    // enters Execute.
    if (channel_worker_) channel_worker_->WakeUp();
}

// ---- Interface-board stop commands ----

void RS485ChannelController::UpdateFpgaCommand() {
    if (!logging_info_channel_) return;
    if (!output_control_->IsSelfConsumptionEnabled()) {
        ClearFpgaCommand(true);
        return;
    }
    if (!IsLoggingState()) {
        Log("Verbose", "Not FpgaSetting because it is not in logging state");
        return;
    }
    if (measurement_valid_time_) {
        // The store takes one command for the channel, so the first device that can provide it
        // ends the search.
        for (const auto& device : GetDeviceControllers()) {
            if (SetupFpgaCommand(device)) return;
        }
        return;
    }
    // Outside the valid time only the store of the current mode is emptied; switching the control
    // off empties both.
    ClearFpgaCommand(false);
}

// Returns true only when a command was really stored, which lets UpdateFpgaCommand try the next
// device after any kind of failure.
bool RS485ChannelController::SetupFpgaCommand(const std::shared_ptr<RS485DeviceController>& device) {
    if (!device) return false;
    if (!output_control_->IsSelfConsumptionEnabled()) {
        Log("Verbose", "SCCTL disable no SetupStopCommand");
        return false;
    }
    if (!device->IsPCSDevice()) {
        Log("Verbose", "Dev not PCS no SetupStopCommand");
        return false;
    }
    // With behaviour 1 the device needs an operation for the mode "limit on". With any other value
    // it needs a stop operation and an emergency stop mode of 0.
    if (output_control_->GetUprControlBehavior() == 1) {
        if (!device->HasOperationOfMode("limit on")) return false;
    } else if (!device->HasStopOperation() || device->GetEmergencyStopMode() != 0) {
        return false;
    }
    const std::shared_ptr<ByteDataHolder> query = device->PutOStreamFpga();
    if (!query || query->data == nullptr || query->length <= static_cast<std::int32_t>(Access::kCommandLengthFieldSize)) {
        return false;
    }
    const std::uint8_t* frame = query->data + Access::kCommandLengthFieldSize;
    // The frame as its length field gives it: the holder may be longer.
    const int room = query->length - static_cast<int>(Access::kCommandLengthFieldSize);
    // The length is little-endian in the first two bytes. With room for 10 bytes, 08 00 gives 8,
    // while 00 00 or 20 00, which is 32, falls back to the 10 that are there, so the store never
    // reads past the holder.
    int length = query->data[0] | (query->data[1] << 8);
    if (length <= 0 || length > room) length = room;
    bool stored = false;
    // Digital mode uses the contact store and analog mode the analog one. In neither mode nothing
    // is stored, and the device counts as failed.
    if (output_control_->IsSelfConsumptionDigitalMode()) {
        stored = ctif_->SetFpgaCommand(GetChannelNumber(), frame, length);
    } else if (output_control_->IsSelfConsumptionAnalogMode()) {
        stored = angif_->SetFpgaCommand(GetChannelNumber(), frame, length);
    }
    if (!stored) {
        Log("Error", "SetFpgaCommand NG.");
        return false;
    }
    Log("Verbose", "SetupFpgaCommand Success");
    return true;
}

void RS485ChannelController::ClearFpgaCommand(bool all) {
    // Commands are stored only in the logging state, so a channel in another state leaves the
    // stores alone, even when Stop asks to clear both.
    if (!IsLoggingState()) {
        Log("Verbose", "Not FpgaSetting because it is not in logging state");
        return;
    }
    if (all) {
        ctif_->ClearFpgaCommand();
        angif_->ClearFpgaCommand();
    } else if (output_control_->IsSelfConsumptionDigitalMode()) {
        ctif_->ClearFpgaCommand();
    } else if (output_control_->IsSelfConsumptionAnalogMode()) {
        angif_->ClearFpgaCommand();
    }
    Log("Verbose", "ClearFpgaCommand");
}

void RS485ChannelController::Log(const std::string& level, const std::string& message) const {
    char prefix[32];
    // Gives lines such as "<C1> has OCtl PCS"; the buffer has room for any 32-bit channel number.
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
        // Takes "Debug" and also any level name not listed above, so a misspelt level still leaves
        // a line.
        LoggerLog::Debug(kTag, line);
    }
}

}  // namespace orvf
