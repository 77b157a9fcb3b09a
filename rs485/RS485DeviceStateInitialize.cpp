/*
 * Works through a device's initialize list and then switches the device to logging.
 * GetNextOperationInfo passes over operations that must not be sent under output control, and
 * SetupNextOperation moves on only after a normal reply, so a failed or rejected operation is sent
 * again. The list's wrap count tells both methods when the run is over.
 */
#include "rs485/RS485DeviceStateInitialize.h"

#include <string>

#include "devicedef/DeviceOperation.h"
#include "devicedef/OperationInfo.h"
#include "foundation/LoggerLog.h"
#include "message/OperationController.h"
#include "rs485/CurrentOperation.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485DeviceStateRestart.h"
#include "rs485/RS485OutputControl.h"

namespace orvf {

namespace {

const char* const kTag = "RS485DevStInit";

// Under output control the output limit is written by the control itself;
// an initial value written here would undo it.
bool IsSkipped(RS485DeviceController* device, std::int32_t operation_id) {
    if (!device->GetOutputControl().IsOutputControlEnabled()) return false;
    const auto definition = device->GetDefinition();
    // Without a definition or operation nothing is skipped; the caller then gets null from
    // OperationById.
    if (!definition) return false;
    const auto op = definition->GetOperationInfo(operation_id);
    if (!op) return false;
    // One matching name skips the whole operation, even if it writes other variables as well.
    for (const auto& name : op->GetQueryVariableNames(device)) {
        if (name == "Seigenchi") {
            device->Log("Debug", kTag, "VariableInfo Name:" + name + " found skip operation");
            return true;
        }
    }
    return false;
}

bool IsNull(RS485DeviceController* device, const char* operation) {
    if (device != nullptr) return false;
    LoggerLog::Error(kTag, std::string(operation) + " context null");
    return true;
}

}  // namespace

std::shared_ptr<OperationInfo> RS485DeviceStateInitialize::GetNextOperationInfo(RS485DeviceController* device) {
    if (IsNull(device, "GetNextOperationInfo")) return nullptr;
    CurrentOperation* current = device->GetInitializeOperation();
    OperationController* list = device->GetInitializeOperationController();
    // With no list to run, logging takes over at once and supplies the operation in this same
    // call, so the device does not lose its turn.
    if (current == nullptr || list == nullptr) {
        device->SetState(RS485DeviceStateLogging::GetInstance());
        return RS485DeviceStateLogging::GetInstance()->GetNextOperationInfo(device);
    }
    // Ends: every pass over the list adds to its wrap count.
    while (IsSkipped(device, current->GetOperationId())) {
        // Checked before moving on: after a wrap, a skipped operation ends the run instead of
        // starting another pass.
        if (list->GetWrapCount() > 0) {
            device->SetState(RS485DeviceStateLogging::GetInstance());
            return RS485DeviceStateLogging::GetInstance()->GetNextOperationInfo(device);
        }
        current->Set(list->GetNextOperationId(), false);
    }
    return OperationById(device, current->GetOperationId());
}

void RS485DeviceStateInitialize::OnResponse(RS485DeviceController* /*device*/) {}

void RS485DeviceStateInitialize::SetupNextOperation(RS485DeviceController* device) {
    if (IsNull(device, "SetupNextOperation")) return;
    OperationController* list = device->GetInitializeOperationController();
    // An error outcome or none leaves the current operation in place, which repeats it.
    if (!IsNormalOutcome(device) || list == nullptr) return;
    if (list->GetWrapCount() < 1) {
        Advance(device, list, device->GetInitializeOperation());
    } else {
        device->SetState(RS485DeviceStateLogging::GetInstance());
    }
}

void RS485DeviceStateInitialize::Restart(RS485DeviceController* device) {
    if (IsNull(device, "Restart")) return;
    device->SetState(RS485DeviceStateRestart::GetInstance());
}

void RS485DeviceStateInitialize::CommunicationError(RS485DeviceController* device, int code) {
    if (IsNull(device, "CommunicationError")) return;
    // The result is ignored: the device stays in this state even when the communication error is
    // raised, and goes on with the same operation.
    RegisterFailure(device, code);
}

void RS485DeviceStateInitialize::OnValidResponse(RS485DeviceController* /*device*/) {}

bool RS485DeviceStateInitialize::IsAccessDevice(RS485DeviceController* device) {
    if (IsNull(device, "IsAccessDevice")) return false;
    if (device->GetInitializeOperationController() == nullptr) {
        // Access is still granted below, now under the logging state.
        device->SetState(RS485DeviceStateLogging::GetInstance());
    }
    return true;
}

}  // namespace orvf
