#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rs485/ChannelWorkerInterface.h"
#include "rs485/RS485AccessRequest.h"
#include "rs485/RS485AccessRequestCallback.h"

namespace orvf {

class Channel;
class ChannelWorker;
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
// released and its callback hears RS485AccessRequest::kCodeDropped.
//
// Stand-in: the self-consumption broadcast cycle (StartDeviceCommunication-
// ForBroadcast, ForceBroadcast, ClearFpgaCommand, UpdateFpgaCommand,
// InitBroadcastTimers, SetupSelfConsumptionPramSettings) is not built yet;
// those calls log what they skip and a broadcast channel polls normally.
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
    // Stand-in: logs the rate it would broadcast.
    void ForceBroadcast();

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

private:
    void SetupDevices();
    // Posts the poll of every device without a valid answer in this cycle;
    // false when nothing was posted (the cycle is then complete).
    bool StartDeviceCommunication();
    bool HasQuery(int address) const;
    void CompleteCycle();
    void ForgetRequest();
    void WriteZelLog();
    // Stand-ins of the broadcast cycle.
    void StartDeviceCommunicationForBroadcast();
    void ClearFpgaCommand(bool all);
    void UpdateFpgaCommand();
    void InitBroadcastTimers();
    void SetupSelfConsumptionPramSettings();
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

    // State of the broadcast cycle, kept for it.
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
    std::mutex send_mutex_;
    std::unique_ptr<std::promise<int>> send_promise_;
    int send_request_id_ = 0;
    int executed_request_id_ = 0;
    std::atomic<bool> broadcasting_{false};
    int monitoring_sweeps_ = 0;
    std::int64_t prohibited_time_ = 0;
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
