/*
 * Holds the devices in the serial-read state and keeps the channel alive. It has no result and no
 * end of its own, so the channel has to be stopped from outside.
 */
#include "rs485/RS485ChannelStateSettingCommand.h"

#include "rs485/RS485DeviceStateGetSerial.h"

namespace orvf {

RS485ChannelStateSettingCommand::RS485ChannelStateSettingCommand() = default;

RS485ChannelStateSettingCommand::~RS485ChannelStateSettingCommand() = default;

RS485DeviceState* RS485ChannelStateSettingCommand::GetInitialDeviceState(RS485ChannelController& /*controller*/) {
    return RS485DeviceStateGetSerial::GetInstance();
}

bool RS485ChannelStateSettingCommand::IsContinue(RS485ChannelController& /*controller*/) { return true; }

}  // namespace orvf
