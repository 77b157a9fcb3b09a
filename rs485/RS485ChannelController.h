#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvf {

class LoggingInfoChannel;
class RS485ChannelState;
class RS485DeviceController;
class TimeStamp;

// Runs one configured RS-485 or LAN channel: its device controllers, its
// cycle thread and its worker, in the current channel state.
// Stand-in: the least its callers need until the real class replaces it.
// It has no threads and talks to no daemon: Start makes the device
// controllers, and the rate a forced broadcast would send is recorded.
class RS485ChannelController {
public:
    using DeviceControllerList = std::vector<std::shared_ptr<RS485DeviceController>>;

    explicit RS485ChannelController(std::unique_ptr<LoggingInfoChannel> channel);
    virtual ~RS485ChannelController();
    RS485ChannelController(const RS485ChannelController&) = delete;
    RS485ChannelController& operator=(const RS485ChannelController&) = delete;

    // Replaces the channel state; called before Start.
    void SetChannelState(std::unique_ptr<RS485ChannelState> state);
    // Once: sets up the device controllers and runs the channel.
    void Start();
    // When started: ends the channel's work; returns when it has ended.
    void Stop();
    // Later cycles send nothing.
    void ClearRunning();
    // Broadcasts the self-consumption output rate to the PCSs at once.
    void ForceBroadcast();
    // Every device controller gets the state as its pending action; 1.
    std::int32_t SetBackwardFlowAction(std::int32_t state);
    // Wakes the cycle thread at once.
    void RequestWakeUp();
    // Every device controller writes its error-rate line for the time.
    void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time);

    std::int32_t GetChannelNumber() const;
    const DeviceControllerList& GetDeviceControllers() const { return device_controllers_; }
    // Set by Start, cleared by ClearRunning.
    bool IsRunning() const { return running_; }
    // Between Start and Stop.
    bool IsStarted() const { return started_; }
    // Stand-in only: the rates forced broadcasts sent, in order.
    std::vector<float> GetForcedBroadcastRates() const;

private:
    void Log(const std::string& level, const std::string& message) const;

    const std::unique_ptr<LoggingInfoChannel> logging_info_channel_;
    DeviceControllerList device_controllers_;
    std::unique_ptr<RS485ChannelState> channel_state_;
    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};
    bool set_up_ = false;
    mutable std::mutex broadcast_mutex_;
    std::vector<float> forced_broadcast_rates_;
};

}  // namespace orvf
