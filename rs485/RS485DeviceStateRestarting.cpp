/*
 * Polls a restarted device with the first operation of its definition until one normal reply shows
 * that it is back, then returns it to logging and clears its operation errors. Failed or abnormal
 * attempts change nothing, so the same operation is asked for again and the wait has no limit of
 * its own.
 */
#include "rs485/RS485DeviceStateRestarting.h"

#include "devicedef/DeviceOperation.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceStateLogging.h"

namespace orvf {

std::shared_ptr<OperationInfo> RS485DeviceStateRestarting::GetNextOperationInfo(RS485DeviceController* device) {
    const auto definition = device != nullptr ? device->GetDefinition() : nullptr;
    // Without a definition there is nothing to ask, and the result is null.
    return definition ? definition->GetOperationInfo(definition->GetFirstOperationId()) : nullptr;
}

void RS485DeviceStateRestarting::OnResponse(RS485DeviceController* device) {
    if (!IsNormalOutcome(device)) return;
    device->SetState(RS485DeviceStateLogging::GetInstance());
    if (RS485DeviceError* errors = device->GetDeviceError()) errors->ClearOperationErrors();
}

// Reception errors are expected while the device restarts.
void RS485DeviceStateRestarting::SetupNextOperation(RS485DeviceController*) {}

void RS485DeviceStateRestarting::Restart(RS485DeviceController*) {}

void RS485DeviceStateRestarting::CommunicationError(RS485DeviceController*, int) {}

void RS485DeviceStateRestarting::OnValidResponse(RS485DeviceController*) {}

bool RS485DeviceStateRestarting::IsAccessDevice(RS485DeviceController* device) { return device != nullptr; }

}  // namespace orvf
