/*
 * Supplies the scan result with its starting value, an info object built from null and code 1.
 */
#include "rs485/RS485ChannelScanResult.h"

namespace orvf {

RS485ChannelScanResult::RS485ChannelScanResult() : ChannelResult<std::shared_ptr<RS485DeviceScanInfo>>(std::make_shared<RS485DeviceScanInfo>(nullptr, 1)) {}

RS485ChannelScanResult::~RS485ChannelScanResult() = default;

}  // namespace orvf
