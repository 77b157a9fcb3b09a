/*
 * Probes whether a device answers, using operation 1 of its definition, and leaves the verdict on
 * the controller together with channel number and address. No method here changes the state or
 * picks another operation, so whoever started the probe has to collect the result and end it.
 */
#include "rs485/RS485DeviceStateConnectionCheck.h"

#include "rs485/RS485DeviceConnectionResult.h"
#include "rs485/RS485DeviceController.h"

namespace orvf {

std::shared_ptr<OperationInfo> RS485DeviceStateConnectionCheck::GetNextOperationInfo(RS485DeviceController* device) {
    return OperationById(device, 1);
}

// Any judged outcome counts, an error one too: the device answered.
void RS485DeviceStateConnectionCheck::OnResponse(RS485DeviceController* device) {
    if (device == nullptr) return;
    device->SetConnectionResult(
        std::make_shared<RS485DeviceConnectionResult>(device->GetChannelNumber(), device->GetAddress(), true));
}

void RS485DeviceStateConnectionCheck::SetupNextOperation(RS485DeviceController*) {}

void RS485DeviceStateConnectionCheck::Restart(RS485DeviceController*) {}

// The code is not looked at: a timeout and a reply that broke the frame rules both count as not
// connected.
void RS485DeviceStateConnectionCheck::CommunicationError(RS485DeviceController* device, int) {
    if (device == nullptr) return;
    device->SetConnectionResult(
        std::make_shared<RS485DeviceConnectionResult>(device->GetChannelNumber(), device->GetAddress(), false));
}

void RS485DeviceStateConnectionCheck::OnValidResponse(RS485DeviceController*) {}

bool RS485DeviceStateConnectionCheck::IsAccessDevice(RS485DeviceController* device) { return device != nullptr; }

}  // namespace orvf
