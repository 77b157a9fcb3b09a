#include "core/PowerStateMachine.h"

namespace orvf {

PowerStateMachine::Decision PowerStateMachine::Decide(std::uint32_t signals, bool powered_off, bool logging) {
    // A return pending (alone or after a failure) means the power is on now.
    const bool recovery = (signals & kRecoveryPending) != 0;
    const bool outage = (signals & kOutagePending) != 0 && !recovery;

    Decision decision;
    decision.powered_off = powered_off;
    if (!powered_off && outage) {
        decision.work = Work::kPowerOff;
        decision.powered_off = true;
    } else if (powered_off && recovery) {
        decision.work = Work::kPowerOn;
        decision.powered_off = false;
        decision.restart_logging = logging;
    }
    return decision;
}

}  // namespace orvf
