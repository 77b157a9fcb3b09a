#pragma once

#include <memory>

#include "rs485/RS485ChannelState.h"

namespace orvf {

// Keeps a channel's devices in the serial-read state while raw setting
// commands are sent through its controller; runs until it is stopped.
class RS485ChannelStateSettingCommand : public RS485ChannelState {
public:
    RS485ChannelStateSettingCommand();
    ~RS485ChannelStateSettingCommand() override;

    RS485DeviceState* GetInitialDeviceState(RS485ChannelController& controller) override;
    bool IsContinue(RS485ChannelController& controller) override;

};

}  // namespace orvf
