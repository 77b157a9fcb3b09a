/*
 * Polls a device from its IG-O-control list, whose position, flags and retry count live in the
 * controller. After a reply, OnResponse judges the current operation and SetupNextOperation then
 * moves on. After a failed exchange, CommunicationError keeps the operation for another try or,
 * once its retries are used up, passes over it.
 */
#include "rs485/RS485DeviceStateIGOControl.h"

#include "message/OperationController.h"
#include "rs485/CurrentOperation.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceStateConnectionErrorCheck.h"
#include "rs485/RS485DeviceStateRestart.h"

namespace orvf {

namespace {

const char* const kTag = "485DevStIGOCtl";

}  // namespace

std::shared_ptr<OperationInfo> RS485DeviceStateIGOControl::GetNextOperationInfo(RS485DeviceController* device) {
    CurrentOperation* current = device != nullptr ? device->GetIGOControlOperation() : nullptr;
    return current != nullptr ? OperationById(device, current->GetOperationId()) : nullptr;
}

void RS485DeviceStateIGOControl::OnResponse(RS485DeviceController* device) {
    if (device == nullptr) return;
    Judge(device, device->GetIGOControlOperationController(), device->GetIGOControlOperation());
}

void RS485DeviceStateIGOControl::SetupNextOperation(RS485DeviceController* device) {
    if (device == nullptr) return;
    OperationController* list = device->GetIGOControlOperationController();
    Advance(device, list, device->GetIGOControlOperation());
    // The count belongs to one operation, so the next one starts with its full number of retries.
    if (list != nullptr) list->ClearRetryCount();
}

void RS485DeviceStateIGOControl::Restart(RS485DeviceController* device) {
    if (device != nullptr) device->SetState(RS485DeviceStateRestart::GetInstance());
}

void RS485DeviceStateIGOControl::CommunicationError(RS485DeviceController* device, int code) {
    if (device == nullptr) return;
    OperationController* list = device->GetIGOControlOperationController();
    CurrentOperation* current = device->GetIGOControlOperation();
    // Without a retry limit the current operation stays in place and is sent again after each
    // failure.
    if (list != nullptr && current != nullptr && list->HasRetryLimit()) {
        list->IncrementRetryCount();
        if (list->IsRetryCountOver()) {
            device->Log("Debug", kTag, "UpdatePracticeCountAndCheckNextOperation retry cnt full, chg to next ope");
            current->Set(list->GetNextOperationId(), false);
            list->ClearRetryCount();
        }
    }
    // Done after the retry step, so the list has moved on even if the device now leaves this
    // state. From the error check on, operations come from the logging state.
    if (RegisterFailure(device, code)) device->SetState(RS485DeviceStateConnectionErrorCheck::GetInstance());
}

void RS485DeviceStateIGOControl::OnValidResponse(RS485DeviceController* device) {
    if (device == nullptr) return;
    RS485DeviceError* errors = device->GetDeviceError();
    // The first failure time is dropped only when a communication error really recovered.
    if (errors != nullptr && errors->RecoverComError(*device)) errors->ClearFirstFailureTime();
    // Values are taken from each valid reply, before OnResponse judges it.
    device->ReceiveMeasurementValues();
}

bool RS485DeviceStateIGOControl::IsAccessDevice(RS485DeviceController* device) { return device != nullptr; }

}  // namespace orvf
