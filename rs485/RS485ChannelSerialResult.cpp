/*
 * Starts the serial result from null, the value that stands for no serial number.
 */
#include "rs485/RS485ChannelSerialResult.h"

namespace orvf {

RS485ChannelSerialResult::RS485ChannelSerialResult() : ChannelResult<std::shared_ptr<RS485DeviceSerialResult>>(nullptr) {}

RS485ChannelSerialResult::~RS485ChannelSerialResult() = default;

}  // namespace orvf
