#pragma once

#include <memory>

#include "rs485/RS485ChannelState.h"
#include "rs485/RS485ChannelSerialResult.h"

namespace orvf {

// Reads the serial number of the channel's first device: two cycles, the
// first device's result after each (the first delivery counts).
class RS485ChannelStateGetSerial : public RS485ChannelState {
public:
    RS485ChannelStateGetSerial();
    ~RS485ChannelStateGetSerial() override;

    RS485DeviceState* GetInitialDeviceState(RS485ChannelController& controller) override;
    void OnCycleComplete(RS485ChannelController& controller) override;
    bool IsContinue(RS485ChannelController& controller) override;
    void OnChannelFinished(RS485ChannelController& controller) override;
    // Owned by the state; its future may be taken before or after Start.
    RS485ChannelSerialResult* GetResult() const { return result_.get(); }

private:
    bool continued_ = false;
    const std::unique_ptr<RS485ChannelSerialResult> result_;
};

}  // namespace orvf
