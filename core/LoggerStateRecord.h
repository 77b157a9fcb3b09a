#pragma once

#include <atomic>
#include <cstdint>

namespace orvf {

// The plant's backward-flow state and the two constant decision tables that
// the RS-485 device control and the self-consumption control read for a
// state code (0 none, 1 OVGR, 2 RPR, 3 UPR).
//
// The tables never change; the state is a lock-free atomic, so readers on
// any thread read it without a lock. Changes go through
// OrvalenLoggerStateManager, which owns the record.
class LoggerStateRecord {
public:
    static constexpr std::int32_t kStateNone = 0;
    static constexpr std::int32_t kStateOvgr = 1;
    static constexpr std::int32_t kStateRpr = 2;
    static constexpr std::int32_t kStateUpr = 3;

    LoggerStateRecord();
    virtual ~LoggerStateRecord();
    LoggerStateRecord(const LoggerStateRecord&) = delete;
    LoggerStateRecord& operator=(const LoggerStateRecord&) = delete;

    // Whether a device whose pending backward-flow action is this state is
    // held at 0 % and brought back by its recovery command (true), or waits
    // for recovery (false). A code outside 0 to 3 answers false.
    bool IsAutoRecovery(std::int32_t state) const;
    // Whether the self-consumption output control goes on while this state
    // is current. A code outside 0 to 3 answers false: an unknown relay
    // state never lets the output rise.
    bool IsOutputControlAllowed(std::int32_t state) const;

    std::int32_t GetBackwardFlowState() const { return backward_flow_state_.load(); }
    void SetBackwardFlowState(std::int32_t state) { backward_flow_state_.store(state); }

private:
    static constexpr int kStateCount = 4;

    // Indexed by state code; entry 0 of the first is never consulted, since
    // a pending action 0 means no action.
    const bool auto_recovery_[kStateCount] = {true, false, false, true};
    const bool output_control_allowed_[kStateCount] = {true, true, true, false};
    std::atomic<std::int32_t> backward_flow_state_{kStateNone};
};

}  // namespace orvf
