#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvf {

class LoggingInfoDevice;
class TimeStamp;

// One RS-485 or LAN device of a channel: its state machine, error tracking
// and output control.
// Stand-in: the least its callers need until the real class replaces it.
// It polls nothing; it keeps its pending backward-flow action and counts
// its error-rate lines.
class RS485DeviceController {
public:
    RS485DeviceController(std::int32_t channel_number, std::shared_ptr<LoggingInfoDevice> device);
    virtual ~RS485DeviceController();
    RS485DeviceController(const RS485DeviceController&) = delete;
    RS485DeviceController& operator=(const RS485DeviceController&) = delete;

    // The device's 485 address (1 to 31).
    std::int32_t GetAddress() const;

    // The backward-flow state code the device acts on after its next reply.
    void SetBackwardFlowAction(std::int32_t state);
    std::int32_t GetBackwardFlowState() const { return backward_flow_state_; }
    bool IsBackwardFlowActionPending() const { return backward_flow_action_pending_; }

    // Writes the device's error-rate line for the summary time.
    void WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time);
    // Stand-in only: the lines written so far.
    std::int32_t GetErrorRateLogCount() const { return error_rate_log_count_; }

private:
    const std::int32_t channel_number_;
    const std::shared_ptr<LoggingInfoDevice> device_;
    std::atomic<std::int32_t> backward_flow_state_{0};
    std::atomic<bool> backward_flow_action_pending_{false};
    std::atomic<std::int32_t> error_rate_log_count_{0};
};

}  // namespace orvf
