/*
 * Default answers and shared helpers for the device states. A state that overrides neither default
 * sends nothing and keeps its device out of the exchange. The helpers work on the outcome stored
 * in the device controller: Judge books it against the operation just sent, and Advance replaces
 * that operation with the next one, so Judge has to run before Advance.
 */
#include "rs485/RS485DeviceState.h"

#include "devicedef/Condition.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/ResponseCondition.h"
#include "foundation/TimeStamp.h"
#include "message/OperationController.h"
#include "rs485/CurrentOperation.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"

namespace orvf {

RS485DeviceState::~RS485DeviceState() = default;

std::shared_ptr<OperationInfo> RS485DeviceState::GetNextOperationInfo(RS485DeviceController* /*device*/) {
    return nullptr;
}

bool RS485DeviceState::IsAccessDevice(RS485DeviceController* /*device*/) { return false; }

void RS485DeviceState::Advance(RS485DeviceController* device, OperationController* list, CurrentOperation* current) {
    if (device == nullptr || list == nullptr || current == nullptr) return;
    const auto outcome = device->GetResponseCondition();
    const Condition* condition = outcome ? outcome->GetCondition() : nullptr;
    // An id of -1 means the condition names no operation, so the list decides. The flag passed to
    // Set records which of the two chose the operation; Judge later treats them differently.
    if (condition != nullptr && condition->GetOperationId() != -1) {
        current->Set(condition->GetOperationId(), true);
    } else {
        current->Set(list->GetNextOperationId(), false);
    }
}

void RS485DeviceState::Judge(RS485DeviceController* device, OperationController* list, CurrentOperation* current) {
    if (device == nullptr || list == nullptr || current == nullptr) return;
    const auto outcome = device->GetResponseCondition();
    if (!outcome) return;
    RS485DeviceError* errors = device->GetDeviceError();
    if (!outcome->IsError()) {
        // A good reply to an Action's operation recovers the errors of that operation only. A good
        // reply to a list operation clears the flag at its position, and all errors recover only
        // when no position is flagged any more: with two positions flagged, the first good reply
        // leaves the errors standing and the second recovers them.
        if (current->IsByAction()) {
            if (errors != nullptr) errors->RecoverOperationErrors(*device, current->GetOperationId());
        } else {
            list->SetErrorFlagAtPosition(false);
            if (!list->HasErrorFlag() && errors != nullptr) errors->RecoverAllOperationErrors(*device);
        }
        return;
    }
    const Condition* condition = outcome->GetCondition();
    // Value errors are updated only if the condition names no follow-up operation. With one named,
    // just the list's flag below is set.
    if (condition != nullptr && condition->GetOperationId() == -1 && errors != nullptr) {
        errors->UpdateOperationErrors(*device, current->GetOperationId(), outcome->GetMatchedVariables(),
                                      outcome->GetUnmatchedVariables());
    }
    if (current->IsFromList()) list->SetErrorFlagAtPosition(true);
}

bool RS485DeviceState::RegisterFailure(RS485DeviceController* device, int code) {
    RS485DeviceError* errors = device != nullptr ? device->GetDeviceError() : nullptr;
    if (errors == nullptr) return false;
    if (!errors->DetectComError(*device, code)) return false;
    const auto last = device->GetLastResponseTime();
    // The stop time is a copy of the last reply's time, or the present for a device that has not
    // answered yet.
    errors->SetAccessStopTime(last ? std::make_unique<TimeStamp>(*last) : TimeStamp::Now());
    return true;
}

bool RS485DeviceState::CheckOControl(RS485DeviceController* device) {
    if (device == nullptr || !device->IsNeedToChangeOControlState(false)) return false;
    return device->ChangeOControlState();
}

std::shared_ptr<OperationInfo> RS485DeviceState::OperationById(RS485DeviceController* device, int operation_id) {
    const auto definition = device != nullptr ? device->GetDefinition() : nullptr;
    return definition ? definition->GetOperationInfo(operation_id) : nullptr;
}

std::shared_ptr<OperationInfo> RS485DeviceState::OperationByMode(RS485DeviceController* device, const char* mode) {
    const auto definition = device != nullptr ? device->GetDefinition() : nullptr;
    return definition ? definition->GetOperationInfoByMode(mode) : nullptr;
}

bool RS485DeviceState::IsNormalOutcome(RS485DeviceController* device) {
    const auto outcome = device != nullptr ? device->GetResponseCondition() : nullptr;
    return outcome && !outcome->IsError();
}

}  // namespace orvf
