/*
 * Gives the hooks neutral defaults for states to override: devices get no state, nothing is logged
 * or delivered, and the channel is not continued, so a state that polls longer must override
 * IsContinue.
 */
#include "rs485/RS485ChannelState.h"

namespace orvf {

RS485ChannelState::RS485ChannelState() = default;

RS485ChannelState::~RS485ChannelState() = default;

RS485DeviceState* RS485ChannelState::GetInitialDeviceState(RS485ChannelController& /*controller*/) { return nullptr; }

bool RS485ChannelState::IsLogging() const { return false; }

void RS485ChannelState::PrepareCycle(RS485ChannelController& /*controller*/) {}

void RS485ChannelState::OnCycleComplete(RS485ChannelController& /*controller*/) {}

bool RS485ChannelState::IsContinue(RS485ChannelController& /*controller*/) { return false; }

void RS485ChannelState::OnChannelFinished(RS485ChannelController& /*controller*/) {}

}  // namespace orvf
