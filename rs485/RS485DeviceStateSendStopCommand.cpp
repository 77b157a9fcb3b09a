/*
 * Sends the "Stop" operation until the device answers it normally, then chooses how the stop is to
 * end: through a restart command, or by waiting for the device to answer a poll. A communication
 * error is logged and the state kept, so the command is asked for again.
 */
#include "rs485/RS485DeviceStateSendStopCommand.h"

#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceServices.h"
#include "rs485/RS485DeviceStateSendRecoveryCommand.h"
#include "rs485/RS485DeviceStateWaitingForRecovery.h"

namespace orvf {

namespace {

const char* const kTag = "485DevStSndStopCmd";

}  // namespace

std::shared_ptr<OperationInfo> RS485DeviceStateSendStopCommand::GetNextOperationInfo(RS485DeviceController* device) {
    return OperationByMode(device, "Stop");
}

void RS485DeviceStateSendStopCommand::OnResponse(RS485DeviceController* device) {
    // A missing or error outcome: the stop command is sent again.
    if (!IsNormalOutcome(device)) return;
    // Both conditions are needed: without a "Restart" operation SendRecoveryCommand would have
    // nothing to send and could not move on.
    if (device->GetServices().IsRestartAfterStop(device->GetBackwardFlowState()) &&
        device->HasOperationOfMode("Restart")) {
        device->SetState(RS485DeviceStateSendRecoveryCommand::GetInstance());
    } else {
        device->SetState(RS485DeviceStateWaitingForRecovery::GetInstance());
    }
    // Runs after SetState, so it meets the device in its new state.
    CheckOControl(device);
}

void RS485DeviceStateSendStopCommand::SetupNextOperation(RS485DeviceController*) {}

void RS485DeviceStateSendStopCommand::Restart(RS485DeviceController*) {}

void RS485DeviceStateSendStopCommand::CommunicationError(RS485DeviceController* device, int) {
    if (device != nullptr) device->Log("Info", kTag, "ComErr Could not Stop");
}

void RS485DeviceStateSendStopCommand::OnValidResponse(RS485DeviceController*) {}

bool RS485DeviceStateSendStopCommand::IsAccessDevice(RS485DeviceController* device) { return device != nullptr; }

}  // namespace orvf
