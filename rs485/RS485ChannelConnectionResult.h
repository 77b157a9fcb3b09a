#pragma once

#include <memory>
#include <vector>
#include "rs485/RS485DeviceConnectionResult.h"

#include "rs485/ChannelResult.h"

namespace orvf {

// The connection results of a channel's devices, in device order; empty when
// none answered or the check ended early.
class RS485ChannelConnectionResult : public ChannelResult<std::shared_ptr<std::vector<std::shared_ptr<RS485DeviceConnectionResult>>>> {
public:
    RS485ChannelConnectionResult();
    ~RS485ChannelConnectionResult() override;
};

}  // namespace orvf
