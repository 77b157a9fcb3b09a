#pragma once

#include <string>

#include "rs485/ErrorInformationInterface.h"

namespace orvf {

class OperationController;

// What the error tracking of one RS-485 or LAN device asks of the device
// beyond ErrorInformationInterface. The device controller implements it;
// the device id of its errors is GetPhysicalId ("%02d%02d" of channel and
// address), and GetLastResponseTime is the time of the last result slot,
// which the tracking takes as the device's present time.
class RS485DeviceErrorOwner : public ErrorInformationInterface {
public:
    // The name of the device connected behind this one under that device
    // number in the device's PCS entry; empty when there is none.
    virtual std::string GetConnectedDeviceName(const std::string& device_number) = 0;
    // The device's logging operation list, whose entries carry the error
    // flags; null when the device has none.
    virtual OperationController* GetLoggingOperationController() = 0;
};

}  // namespace orvf
