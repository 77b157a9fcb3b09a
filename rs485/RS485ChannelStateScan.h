#pragma once

#include <memory>

#include "rs485/RS485ChannelState.h"
#include "rs485/RS485ChannelScanResult.h"

namespace orvf {

// Finds what device answers on the channel: the first device with scan
// information counts; when its definition reads a serial number, a second
// cycle reads it before the result is delivered.
class RS485ChannelStateScan : public RS485ChannelState {
public:
    RS485ChannelStateScan();
    ~RS485ChannelStateScan() override;

    RS485DeviceState* GetInitialDeviceState(RS485ChannelController& controller) override;
    void OnCycleComplete(RS485ChannelController& controller) override;
    bool IsContinue(RS485ChannelController& controller) override;
    void OnChannelFinished(RS485ChannelController& controller) override;
    RS485ChannelScanResult* GetResult() const { return result_.get(); }

private:
    int phase_ = 1;
    const std::unique_ptr<RS485ChannelScanResult> result_;
};

}  // namespace orvf
