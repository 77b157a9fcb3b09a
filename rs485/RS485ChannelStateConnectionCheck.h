#pragma once

#include <memory>

#include "rs485/RS485ChannelState.h"
#include "rs485/RS485ChannelConnectionResult.h"

namespace orvf {

// Asks every device of the channel whether it answers: two cycles, the
// list of the devices' results after each (the first delivery counts).
class RS485ChannelStateConnectionCheck : public RS485ChannelState {
public:
    RS485ChannelStateConnectionCheck();
    ~RS485ChannelStateConnectionCheck() override;

    RS485DeviceState* GetInitialDeviceState(RS485ChannelController& controller) override;
    void OnCycleComplete(RS485ChannelController& controller) override;
    bool IsContinue(RS485ChannelController& controller) override;
    void OnChannelFinished(RS485ChannelController& controller) override;
    RS485ChannelConnectionResult* GetResult() const { return result_.get(); }

private:
    bool continued_ = false;
    const std::unique_ptr<RS485ChannelConnectionResult> result_;
};

}  // namespace orvf
