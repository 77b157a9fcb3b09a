/*
 * Polls a device after a stop or recovery command with the first operation of its definition until
 * it replies normally, then ends the backward-flow handling and returns the device to logging.
 * Failed attempts have no effect, so the wait lasts as long as the device stays silent or answers
 * with errors.
 */
#include "rs485/RS485DeviceStateWaitingForRecovery.h"

#include "devicedef/DeviceOperation.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceServices.h"
#include "rs485/RS485DeviceStateLogging.h"

namespace orvf {

std::shared_ptr<OperationInfo> RS485DeviceStateWaitingForRecovery::GetNextOperationInfo(RS485DeviceController* device) {
    const auto definition = device != nullptr ? device->GetDefinition() : nullptr;
    return definition ? definition->GetOperationInfo(definition->GetFirstOperationId()) : nullptr;
}

void RS485DeviceStateWaitingForRecovery::OnResponse(RS485DeviceController* device) {
    if (!IsNormalOutcome(device)) return;
    device->SetState(RS485DeviceStateLogging::GetInstance());
    if (RS485DeviceError* errors = device->GetDeviceError()) errors->ClearOperationErrors();
    device->GetServices().ReleaseBackwardFlow();
    // The controller has a backward-flow state of its own besides the one in the services, so both
    // are reset.
    device->ClearBackwardFlowState();
}

void RS485DeviceStateWaitingForRecovery::SetupNextOperation(RS485DeviceController*) {}

void RS485DeviceStateWaitingForRecovery::Restart(RS485DeviceController*) {}

void RS485DeviceStateWaitingForRecovery::CommunicationError(RS485DeviceController*, int) {}

void RS485DeviceStateWaitingForRecovery::OnValidResponse(RS485DeviceController*) {}

bool RS485DeviceStateWaitingForRecovery::IsAccessDevice(RS485DeviceController* device) { return device != nullptr; }

}  // namespace orvf
