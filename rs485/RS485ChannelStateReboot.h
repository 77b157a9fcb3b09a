#pragma once

#include <memory>

#include "rs485/RS485ChannelState.h"
#include "rs485/RebootOControlResult.h"

namespace orvf {

// Re-sends the output control of the PCSs after a reboot: only devices with
// an "O-control" section stay on the channel, each leaves it once its
// sequence has finished; true when all have, false after three cycles.
class RS485ChannelStateReboot : public RS485ChannelState {
public:
    RS485ChannelStateReboot();
    ~RS485ChannelStateReboot() override;

    RS485DeviceState* GetInitialDeviceState(RS485ChannelController& controller) override;
    void PrepareCycle(RS485ChannelController& controller) override;
    void OnCycleComplete(RS485ChannelController& controller) override;
    bool IsContinue(RS485ChannelController& controller) override;
    void OnChannelFinished(RS485ChannelController& controller) override;
    RebootOControlResult* GetResult() const { return result_.get(); }

private:
    const std::unique_ptr<RebootOControlResult> result_;
    int cycle_count_ = 0;
    const int max_cycles_ = 3;
};

}  // namespace orvf
