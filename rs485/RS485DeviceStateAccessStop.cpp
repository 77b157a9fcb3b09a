/*
 * Holds a device out of the exchange until its access stop time has elapsed. The exchange
 * callbacks do nothing here, so IsAccessDevice is the one place where the device is let back in,
 * normally through the connection error check.
 */
#include "rs485/RS485DeviceStateAccessStop.h"

#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceStateConnectionErrorCheck.h"
#include "rs485/RS485DeviceStateLogging.h"

namespace orvf {

std::shared_ptr<OperationInfo> RS485DeviceStateAccessStop::GetNextOperationInfo(RS485DeviceController*) {
    return nullptr;
}

void RS485DeviceStateAccessStop::OnResponse(RS485DeviceController*) {}

void RS485DeviceStateAccessStop::SetupNextOperation(RS485DeviceController*) {}

void RS485DeviceStateAccessStop::Restart(RS485DeviceController*) {}

void RS485DeviceStateAccessStop::CommunicationError(RS485DeviceController*, int) {}

void RS485DeviceStateAccessStop::OnValidResponse(RS485DeviceController*) {}

bool RS485DeviceStateAccessStop::IsAccessDevice(RS485DeviceController* device) {
    if (device == nullptr) return false;
    // Asked before the stop time, so a new output rate does not wait for the stop to elapse.
    if (CheckOControl(device)) return true;
    RS485DeviceError* errors = device->GetDeviceError();
    // Without error tracking there is no stop time to wait for and no recovery to watch.
    if (errors == nullptr) {
        device->SetState(RS485DeviceStateLogging::GetInstance());
        return true;
    }
    if (!errors->IsAccessStopTimeElapsed()) return false;
    device->SetState(RS485DeviceStateConnectionErrorCheck::GetInstance());
    return true;
}

}  // namespace orvf
