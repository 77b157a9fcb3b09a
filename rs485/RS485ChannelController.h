#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rs485/ChannelWorkerInterface.h"
#include "rs485/RS485AccessRequest.h"
#include "rs485/RS485AccessRequestCallback.h"

namespace orvf {

class AngifWrapper;
class Channel;
class ChannelWorker;
class CtifWrapper;
class DeviceComProcessAccessData;
class LoggingInfoChannel;
class RS485ChannelState;
class RS485DeviceController;
class RS485DeviceServices;
class RS485OutputControl;
class TimeStamp;

// Runs one configured RS-485 or LAN channel: each cycle one request carries
// the current query of every device that may be accessed, the worker thread
// exchanges it with the communication daemon and hands every device its
// result slot; up to two re-polls ask the silent devices again while the
// interval lasts. The channel state decides where the devices start and when
// the channel ends.
//
// Threads: the cycle thread (Execute, IsContinue, OnFinish, GetInterval),
// the worker thread (exchanges, OnResponse, re-polls) and callers (Start,
// Stop, ClearRunning, PostRequest, CopyRequestBuffer and the device-list
// walks). The request buffer is built and copied only under buffer_mutex_,
// so a one-shot copy never sees half a cycle. The device list is guarded by
// devices_mutex_ and walked on snapshots, since the reboot state removes
// devices while other threads read the list. Every request posted through
// PostRequest completes exactly once: refused or left queued at Stop it is
// dropped and its callback hears RS485AccessRequest::kCodeDropped.
//
// A channel that carries the self-consumption control's broadcast runs
// passes instead of polls: each pass broadcasts a changed output rate to
// its PCSs in one "limit on" query, polls the purchase meter on its own
// timetable, polls the next device of a monitoring sweep, or does nothing
// for 10 ms. Each of those exchanges is a synchronous send: one lock
// (sync_mutex_) is held across the pass and across a forced broadcast, so
// the two never interleave, and each request carries its own promise,
// fulfilled exactly once when it completes, is refused or dropped; a late
// reply (an id other than the send in progress) reaches no device. The
// stop commands that the interface boards send by themselves on a backward
// flow are stored and cleared here too.
class RS485ChannelController : public ChannelWorkerInterface, public RS485AccessRequestCallback {
public:
    using DeviceControllerList = std::vector<std::shared_ptr<RS485DeviceController>>;

    // Re-polls of the silent devices within one cycle.
    static constexpr int kMaxRepolls = 2;
    // Least length of a cycle that sent nothing or followed a failed
    // exchange: a channel with interval 0 would otherwise spin on a daemon
    // that is gone, on devices that may not be accessed or after ClearRunning.
    static constexpr int kIdleCycleMs = 100;

    // Services and output control default to the registered ones; a test
    // passes its own.
    explicit RS485ChannelController(std::unique_ptr<LoggingInfoChannel> channel,
                                    std::shared_ptr<RS485DeviceServices> services = nullptr,
                                    std::shared_ptr<RS485OutputControl> output_control = nullptr);
    // Stops the channel when its owner has not; every queued request is
    // completed before any member goes.
    ~RS485ChannelController() override;
    RS485ChannelController(const RS485ChannelController&) = delete;
    RS485ChannelController& operator=(const RS485ChannelController&) = delete;

    // Replaces the channel state before Start; refused (logged) afterwards.
    void SetChannelState(std::unique_ptr<RS485ChannelState> state);
    // Once: sets up the devices and starts the worker and the cycle thread.
    void Start();
    // Later cycles send nothing and only report their completion.
    void ClearRunning();
    // When started: ends the cycle thread (bounded by the exchange in
    // progress, whose deadlines bound it), then the worker; requests still
    // queued are completed as dropped. Later posts are refused.
    void Stop();

    std::int32_t GetChannelNumber() const;
    // A snapshot of the device list.
    DeviceControllerList GetDeviceControllers() const;
    // Removes every device for which the predicate holds (empty entries stay).
    void RemoveDeviceControllers(const std::function<bool(const RS485DeviceController&)>& predicate);
    // One-shot controllers use the normal cycle.
    void DisableSelfConsumptionControl();
    // A copy of the request buffer as the last cycle built it.
    std::shared_ptr<DeviceComProcessAccessData> CopyRequestBuffer() const;
    // Takes over the caller's reference. False when refused (stopped, or a
    // broadcast with a request queued): the request is then released and its
    // callback hears kCodeDropped.
    bool PostRequest(RS485AccessRequest* request);
    // Ends the interval of the current cycle at once.
    void RequestWakeUp();
    void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time);
    // Every device gets the code as its pending action; 1.
    std::int32_t SetBackwardFlowAction(std::int32_t state);
    // 1 when the first device with the address has a restart pending now.
    std::int32_t RequestRestart(std::int32_t address);
    // 1 when a PCS with a "Reboot" operation took the request.
    std::int32_t SetNeedsRestartAllPcs();
    // On a channel with an output-controlled PCS: broadcasts the current
    // self-consumption rate at once (logging stops), at most three attempts
    // of at most 500 ms each in digital mode.
    void ForceBroadcast();
    // The stores of the PCS stop commands in the two interface boards, one
    // pair shared by the channels of a logging run; before Start. Without
    // them the stores are those of a machine without a board.
    void SetStopCommandStores(std::shared_ptr<CtifWrapper> contact, std::shared_ptr<AngifWrapper> analog);
    // Milliseconds of the settable monotonic clock; the pass rules use it.
    static std::int64_t GetMonotonicMs();

    RS485DeviceServices& GetServices() const { return *services_; }
    RS485OutputControl& GetOutputControl() const { return *output_control_; }
    // Set by Start, cleared by ClearRunning.
    bool IsRunning() const { return running_.load(); }
    // Between Start and Stop.
    bool IsStarted() const { return started_.load(); }

    // ---- ChannelWorkerInterface ----
    void Execute() override;
    bool IsContinue() override;
    void OnFinish() override;
    int GetInterval() override;

    // ---- RS485AccessRequestCallback ----
    void OnResponse(int code, const std::uint8_t* response) override;
    void OnBeforeSend(int id) override;
    void OnRequestResponse(int request_id, int code, const std::uint8_t* response) override;

protected:
    // Posts a synchronous send and waits for its outcome at most wait_ms
    // milliseconds: the daemon's status (0 success) or 1 when the exchange
    // failed before a response, was refused or dropped; empty at the
    // deadline. A seam for tests of the pass rules.
    virtual std::optional<int> PostAndWait(RS485AccessRequest::Ptr request, std::future<int> outcome,
                                           std::int64_t wait_ms);

private:
    void SetupDevices();
    // Posts the poll of every device without a valid answer in this cycle;
    // false when nothing was posted (the cycle is then complete).
    bool StartDeviceCommunication();
    bool HasQuery(int address) const;
    void CompleteCycle();
    void ForgetRequest();
    void WriteZelLog();
    // ---- The broadcast cycle; on the cycle thread under sync_mutex_ ----
    void SetupSelfConsumptionPramSettings();
    void DetectOutputControlledPcs();
    void DetectPurchaseMeter();
    void InitBroadcastTimers();
    void StartDeviceCommunicationForBroadcast();
    void PollPurchaseMeter(std::int64_t now, std::int64_t purchase_meter_monitor_elapsed, const char* rule);
    void MonitoringStep(std::int64_t now, const std::string& tick_line);
    // Synchronous send of the device's current query; the outcome as
    // PostAndWait gives it, 0 when nothing was sent.
    int SendOneDevice(const std::shared_ptr<RS485DeviceController>& device);
    // Broadcast of the current rate; wait_ms > 0 replaces the wait of an
    // attempt.
    void SendDeviceBroadcast(bool force, std::int64_t wait_ms = 0);
    // Address bytes of every device's entry and slot to 0; buffer_mutex_ held.
    void ClearDeviceEntries();
    // The channel number, baud code and the device's entry; buffer_mutex_ held.
    void PutDeviceEntry(RS485DeviceController& device);
    // The next id of a synchronous send (0 skipped).
    int NextSendRequestId();
    void SetSendDevice(std::shared_ptr<RS485DeviceController> device);
    // ---- Interface-board stop commands ----
    void UpdateFpgaCommand();
    bool SetupFpgaCommand(const std::shared_ptr<RS485DeviceController>& device);
    void ClearFpgaCommand(bool all);
    bool IsLoggingState() const;
    // "<C%d> " and the message under the tag "485ChCtl", at the named level.
    void Log(const std::string& level, const std::string& message) const;

    std::unique_ptr<ChannelWorker> channel_worker_;
    const std::unique_ptr<LoggingInfoChannel> logging_info_channel_;
    const std::shared_ptr<RS485DeviceServices> services_;
    const std::shared_ptr<RS485OutputControl> output_control_;

    mutable std::mutex devices_mutex_;
    DeviceControllerList device_controllers_;

    std::mutex worker_mutex_;
    std::unique_ptr<Channel> worker_channel_;
    bool worker_closed_ = false;

    mutable std::mutex buffer_mutex_;
    const std::unique_ptr<DeviceComProcessAccessData> access_data_;

    std::mutex request_mutex_;
    RS485AccessRequest::Ptr access_request_;

    std::unique_ptr<RS485ChannelState> channel_state_;
    std::atomic<int> repoll_count_{0};
    std::atomic<bool> is_broadcast_{false};

    std::shared_ptr<CtifWrapper> ctif_;
    std::shared_ptr<AngifWrapper> angif_;

    // Held across a broadcast pass and across a forced broadcast: the
    // synchronous sends of one channel never interleave, and the members of
    // the broadcast cycle below are used under it only (interval_ aside).
    std::mutex sync_mutex_;
    int purchase_meter_index_ = 0;
    std::atomic<int> interval_{0};
    int purchase_meter_interval_ = 0;
    int broadcast_interval_ = 0;
    int monitoring_device_no_ = 0;
    int monitor_interval_ = 0;
    std::int64_t monitor_start_ = 0;
    std::int64_t purchase_meter_monitor_start_ = 0;
    std::int64_t broadcast_start_ = 0;
    float last_output_rate_ = -1.0f;
    // Guards the two ids and send_device_ between the sending thread and the
    // worker; the promise of a send lives in its request.
    std::mutex send_mutex_;
    int send_request_id_ = 0;
    int executed_request_id_ = 0;
    std::atomic<bool> broadcasting_{false};
    int monitoring_sweeps_ = 0;
    int prohibited_time_ = 0;
    std::shared_ptr<RS485DeviceController> send_device_;
    bool has_ocontrol_pcs_ = false;
    bool has_purchase_meter_ = false;
    bool measurement_valid_time_ = false;

    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};
    // The current cycle sent nothing; the last exchange failed.
    std::atomic<bool> idle_cycle_{false};
    std::atomic<bool> exchange_failed_{false};
    // Set at the start of Stop: no re-poll is sent any more.
    std::atomic<bool> stopping_{false};
    std::mutex lifecycle_mutex_;
};

}  // namespace orvf
