/*
 * Drives a device through its regular measurement list: the current logging operation is asked
 * for, the reply is judged and the list then advances. Failures and restarts lead out to other
 * states, and the restart and recovery states set this one again when they are done. The list and
 * the position in it are kept by the device controller, not here.
 */
#include "rs485/RS485DeviceStateLogging.h"

#include "rs485/CurrentOperation.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceStateConnectionErrorCheck.h"
#include "rs485/RS485DeviceStateRestart.h"
#include "rs485/RS485OutputControl.h"

namespace orvf {

std::shared_ptr<OperationInfo> RS485DeviceStateLogging::GetNextOperationInfo(RS485DeviceController* device) {
    if (device == nullptr || device->GetLoggingOperation() == nullptr) return nullptr;
    std::int32_t id = device->GetLoggingOperation()->GetOperationId();
    // A purchase meter of the self-consumption control keeps the first
    // operation of the control's round.
    id = device->GetOutputControl().GetRegistryPurchaseMeterOperationId(device->GetDeviceNumber(), id);
    return OperationById(device, id);
}

void RS485DeviceStateLogging::OnResponse(RS485DeviceController* device) {
    if (device == nullptr) return;
    Judge(device, device->GetLoggingOperationController(), device->GetLoggingOperation());
}

void RS485DeviceStateLogging::SetupNextOperation(RS485DeviceController* device) {
    if (device == nullptr) return;
    // List and position are passed in because Advance also serves the O-control state, which hands
    // over its own pair.
    Advance(device, device->GetLoggingOperationController(), device->GetLoggingOperation());
}

void RS485DeviceStateLogging::Restart(RS485DeviceController* device) {
    if (device != nullptr) device->SetState(RS485DeviceStateRestart::GetInstance());
}

void RS485DeviceStateLogging::CommunicationError(RS485DeviceController* device, int code) {
    // One failure need not end logging; the state changes only when RegisterFailure answers true.
    if (RegisterFailure(device, code)) device->SetState(RS485DeviceStateConnectionErrorCheck::GetInstance());
}

void RS485DeviceStateLogging::OnValidResponse(RS485DeviceController* device) {
    if (device == nullptr) return;
    RS485DeviceError* errors = device->GetDeviceError();
    if (errors != nullptr) {
        // Dropped on a valid reply even when no communication error has been declared yet.
        errors->ClearFirstFailureTime();
        if (errors->IsCommunicationError() &&
            device->GetState() != RS485DeviceStateConnectionErrorCheck::GetInstance()) {
            errors->RecoverComError(*device);
        }
    }
    device->ReceiveMeasurementValues();
}

bool RS485DeviceStateLogging::IsAccessDevice(RS485DeviceController* device) {
    // Called for its effect only; the answer depends on the pointer alone.
    CheckOControl(device);
    return device != nullptr;
}

}  // namespace orvf
