#pragma once

#include <memory>
#include "rs485/RS485DeviceScanInfo.h"

#include "rs485/ChannelResult.h"

namespace orvf {

// What a scan channel delivers; a scan that ends without finding anything
// is code 1.
class RS485ChannelScanResult : public ChannelResult<std::shared_ptr<RS485DeviceScanInfo>> {
public:
    RS485ChannelScanResult();
    ~RS485ChannelScanResult() override;
};

}  // namespace orvf
