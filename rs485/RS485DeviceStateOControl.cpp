/*
 * Works through the O-control list one operation at a time until the list has wrapped, then puts
 * the device back into its saved state. SetupNextOperation decides on the reply: a normal one
 * advances the list, while a missing or abnormal one counts as a failed attempt, as does a
 * communication error. The list, its retry count and the current operation belong to the device
 * controller.
 */
#include "rs485/RS485DeviceStateOControl.h"

#include "message/OperationController.h"
#include "rs485/CurrentOperation.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceStateRestart.h"

namespace orvf {

namespace {

const char* const kTag = "485DevStOCtl";

// A failed attempt: past the retry limit the operation is given up and the
// next one tried; a list that has wrapped ends the run.
void UpdatePracticeCountAndCheckNextOperation(RS485DeviceController* device) {
    OperationController* list = device->GetOControlOperationController();
    CurrentOperation* current = device->GetOControlOperation();
    // Without a retry limit nothing is counted, so a failing operation stays the current one.
    if (list == nullptr || current == nullptr || !list->HasRetryLimit()) return;
    list->IncrementRetryCount();
    if (!list->IsRetryCountOver()) return;
    device->Log("Debug", kTag, "UpdatePracticeCountAndCheckNextOperation retry cnt full, chg to next ope");
    // At a wrap count of 0 the run goes on to the next operation; at 1 or more the list has come
    // round and the run ends.
    if (list->GetWrapCount() > 0) {
        list->ClearRetryCount();
        device->SetState(device->GetSavedState());
        return;
    }
    current->Set(list->GetNextOperationId(), false);
    // Cleared so that the next operation does not inherit the failures of the one given up.
    list->ClearRetryCount();
}

}  // namespace

std::shared_ptr<OperationInfo> RS485DeviceStateOControl::GetNextOperationInfo(RS485DeviceController* device) {
    if (device == nullptr) return nullptr;
    CurrentOperation* current = device->GetOControlOperation();
    if (current == nullptr) current = device->GetLoggingOperation();
    return current != nullptr ? OperationById(device, current->GetOperationId()) : nullptr;
}

// The reply is left to SetupNextOperation, which reads it from the response condition.
void RS485DeviceStateOControl::OnResponse(RS485DeviceController*) {}

void RS485DeviceStateOControl::SetupNextOperation(RS485DeviceController* device) {
    if (device == nullptr) return;
    const auto outcome = device->GetResponseCondition();
    if (!outcome) {
        UpdatePracticeCountAndCheckNextOperation(device);
        return;
    }
    if (!IsNormalOutcome(device)) {
        device->Log("Info", kTag, "SetupNextOperation OCtl can not be set.");
        UpdatePracticeCountAndCheckNextOperation(device);
        return;
    }
    OperationController* list = device->GetOControlOperationController();
    if (list == nullptr) {
        device->SetState(device->GetSavedState());
        return;
    }
    if (list->GetWrapCount() < 1) {
        Advance(device, list, device->GetOControlOperation());
        list->ClearRetryCount();
    } else {
        device->SetState(device->GetSavedState());
    }
}

void RS485DeviceStateOControl::Restart(RS485DeviceController* device) {
    if (device != nullptr) device->SetState(RS485DeviceStateRestart::GetInstance());
}

void RS485DeviceStateOControl::CommunicationError(RS485DeviceController* device, int code) {
    if (device == nullptr) return;
    // This may already have put the device back into its saved state. The answer of
    // RegisterFailure is not used below, so this method does not start the connection error check
    // as logging does.
    UpdatePracticeCountAndCheckNextOperation(device);
    RegisterFailure(device, code);
}

void RS485DeviceStateOControl::OnValidResponse(RS485DeviceController*) {}

bool RS485DeviceStateOControl::IsAccessDevice(RS485DeviceController* device) {
    CheckOControl(device);
    return device != nullptr;
}

}  // namespace orvf
