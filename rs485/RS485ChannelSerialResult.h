#pragma once

#include <memory>
#include "rs485/RS485DeviceSerialResult.h"

#include "rs485/ChannelResult.h"

namespace orvf {

// The serial number a serial-read channel delivers; empty when the first
// device gave none.
class RS485ChannelSerialResult : public ChannelResult<std::shared_ptr<RS485DeviceSerialResult>> {
public:
    RS485ChannelSerialResult();
    ~RS485ChannelSerialResult() override;
};

}  // namespace orvf
