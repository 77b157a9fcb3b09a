#pragma once

#include <memory>

#include "rs485/RS485ChannelState.h"

namespace orvf {

// Normal logging: the devices log, and the channel runs until it is
// stopped. The devices start where the last run left the plant: a first
// start under a control initialises its PCSs, a backward flow still set
// waits for its recovery.
class RS485ChannelStateLogging : public RS485ChannelState {
public:
    RS485ChannelStateLogging();
    ~RS485ChannelStateLogging() override;

    RS485DeviceState* GetInitialDeviceState(RS485ChannelController& controller) override;
    bool IsLogging() const override;
    bool IsContinue(RS485ChannelController& controller) override;

};

}  // namespace orvf
