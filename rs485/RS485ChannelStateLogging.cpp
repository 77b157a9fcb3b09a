#include "rs485/RS485ChannelStateLogging.h"

namespace orvf {

RS485ChannelStateLogging::RS485ChannelStateLogging() = default;

RS485ChannelStateLogging::~RS485ChannelStateLogging() = default;

bool RS485ChannelStateLogging::IsLogging() const { return true; }

}  // namespace orvf
