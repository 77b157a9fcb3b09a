/*
 * Looks for the first device with scan information and delivers it, with its serial number where
 * one can be read. The step is kept in phase_: 1 while searching, 2 while the serial number is
 * being read, 0 when done, which is also what ends the channel.
 */
#include "rs485/RS485ChannelStateScan.h"

#include "rs485/RS485ChannelController.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceSerialResult.h"
#include "rs485/RS485DeviceStateScan.h"

namespace orvf {

RS485ChannelStateScan::RS485ChannelStateScan() : result_(std::make_unique<RS485ChannelScanResult>()) {}

RS485ChannelStateScan::~RS485ChannelStateScan() = default;

RS485DeviceState* RS485ChannelStateScan::GetInitialDeviceState(RS485ChannelController& /*controller*/) {
    return RS485DeviceStateScan::GetInstance();
}

void RS485ChannelStateScan::OnCycleComplete(RS485ChannelController& controller) {
    for (const auto& device : controller.GetDeviceControllers()) {
        if (!device) continue;
        const auto info = device->GetScanInfo();
        if (!info) continue;
        if (phase_ == 1 && device->HasSerialOperation()) {
            // The next cycle reads the serial number the reply should carry.
            phase_ = 2;
            return;
        }
        if (phase_ == 2) {
            // A failed serial read does not spoil the scan: the information is delivered without
            // the number.
            if (const auto serial = device->GetSerialResult()) info->SetSerial(serial->GetSerial());
        }
        phase_ = 0;
        result_->SetValue(info);
        return;
    }
    // Reached when no device has scan information, in phase 2 as well.
    phase_ = 0;
    result_->SetValue(std::make_shared<RS485DeviceScanInfo>(nullptr, 1));
}

bool RS485ChannelStateScan::IsContinue(RS485ChannelController& /*controller*/) { return phase_ != 0; }

void RS485ChannelStateScan::OnChannelFinished(RS485ChannelController& /*controller*/) { result_->Abandon(); }

}  // namespace orvf
