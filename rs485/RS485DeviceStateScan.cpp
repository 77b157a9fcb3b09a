/*
 * Asks for the device's "scan" operation and stores the result as a scan info: the definition with
 * code 0 for a matched reply, no definition with code 1 for another outcome, and none with code 4
 * for a communication error. SetupNextOperation then moves on to the GetSerial state if the device
 * has a serial operation.
 */
#include "rs485/RS485DeviceStateScan.h"

#include "devicedef/ResponseCondition.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceScanInfo.h"
#include "rs485/RS485DeviceStateGetSerial.h"

namespace orvf {

std::shared_ptr<OperationInfo> RS485DeviceStateScan::GetNextOperationInfo(RS485DeviceController* device) {
    return OperationByMode(device, "scan");
}

void RS485DeviceStateScan::OnResponse(RS485DeviceController* device) {
    if (device == nullptr) return;
    const auto outcome = device->GetResponseCondition();
    // Only a reply that a Normal block matched tells the model; one that is
    // normal for want of a match does not.
    if (outcome && !outcome->IsError() && !outcome->IsDefault()) {
        device->SetScanInfo(std::make_shared<RS485DeviceScanInfo>(device->GetDefinition(), 0));
    } else {
        device->SetScanInfo(std::make_shared<RS485DeviceScanInfo>(nullptr, 1));
    }
}

void RS485DeviceStateScan::SetupNextOperation(RS485DeviceController* device) {
    if (device == nullptr) return;
    // Depends on OnResponse or CommunicationError having stored a scan info; while there is none,
    // the state stays as it is.
    if (device->GetScanInfo() && device->HasSerialOperation()) {
        device->SetState(RS485DeviceStateGetSerial::GetInstance());
    }
}

void RS485DeviceStateScan::Restart(RS485DeviceController*) {}

void RS485DeviceStateScan::CommunicationError(RS485DeviceController* device, int) {
    if (device != nullptr) device->SetScanInfo(std::make_shared<RS485DeviceScanInfo>(nullptr, 4));
}

void RS485DeviceStateScan::OnValidResponse(RS485DeviceController*) {}

bool RS485DeviceStateScan::IsAccessDevice(RS485DeviceController* device) { return device != nullptr; }

}  // namespace orvf
