/*
 * Starts the result with an empty, non-null vector, so a holder can add or read entries without
 * creating one.
 */
#include "rs485/RS485ChannelConnectionResult.h"

namespace orvf {

RS485ChannelConnectionResult::RS485ChannelConnectionResult() : ChannelResult<std::shared_ptr<std::vector<std::shared_ptr<RS485DeviceConnectionResult>>>>(std::make_shared<std::vector<std::shared_ptr<RS485DeviceConnectionResult>>>()) {}

RS485ChannelConnectionResult::~RS485ChannelConnectionResult() = default;

}  // namespace orvf
