#include "rs485/RS485ChannelState.h"

namespace orvf {

RS485ChannelState::RS485ChannelState() = default;

RS485ChannelState::~RS485ChannelState() = default;

}  // namespace orvf
