#pragma once

#include <cstdint>

namespace orvf {

// The decision the main loop makes on each pass about mains power: given the
// power signals that arrived since the last pass and the current state, which
// work to run. Pure: it keeps no state and runs nothing, so every combination
// can be checked as a table.
//
// The signals arrive in order and the last one wins: a failure signal drops a
// return that is still pending, so "both pending" always means a failure
// followed by a return (the power is back). A pending signal that agrees with
// the current state is simply dropped.
class PowerStateMachine {
public:
    // Bits of the pending-signal word.
    static constexpr std::uint32_t kOutagePending = 1u;
    static constexpr std::uint32_t kRecoveryPending = 2u;

    enum class Work { kNone, kPowerOff, kPowerOn };

    struct Decision {
        Work work = Work::kNone;
        // The power-off state after the work.
        bool powered_off = false;
        // Whether the power-on work starts the logging manager and the summary
        // cycle again (only when logging is wanted).
        bool restart_logging = false;
    };

    // signals: the pending bits taken (and cleared) for this pass.
    // powered_off: the power-off work ran and the power-on work has not.
    // logging: logging is wanted (started and not stopped by a command).
    static Decision Decide(std::uint32_t signals, bool powered_off, bool logging);

    // The pending word after a failure signal: the failure replaces whatever
    // was pending.
    static constexpr std::uint32_t AfterOutage(std::uint32_t /*pending*/) { return kOutagePending; }
    // The pending word after a return signal: added to a pending failure.
    static constexpr std::uint32_t AfterRecovery(std::uint32_t pending) { return pending | kRecoveryPending; }
};

}  // namespace orvf
