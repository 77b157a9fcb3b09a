/*
 * Sends the "Restart" operation after a backward-flow stop and hands over to WaitingForRecovery
 * once the reply is normal. Other replies and communication errors are only logged and leave the
 * state as it is, so GetNextOperationInfo gives the same command again when next asked.
 */
#include "rs485/RS485DeviceStateSendRecoveryCommand.h"

#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceStateWaitingForRecovery.h"

namespace orvf {

namespace {

const char* const kTag = "485DevStSndRevCmd";

}  // namespace

std::shared_ptr<OperationInfo> RS485DeviceStateSendRecoveryCommand::GetNextOperationInfo(
    RS485DeviceController* device) {
    return OperationByMode(device, "Restart");
}

void RS485DeviceStateSendRecoveryCommand::OnResponse(RS485DeviceController* device) {
    if (device == nullptr) return;
    if (IsNormalOutcome(device)) {
        // A normal reply ends only the sending; the backward flow is not released until the next
        // state has had its own normal reply.
        device->SetState(RS485DeviceStateWaitingForRecovery::GetInstance());
    } else {
        device->Log("Info", kTag, "ChkCond Could not Rstart");
    }
}

void RS485DeviceStateSendRecoveryCommand::SetupNextOperation(RS485DeviceController*) {}

void RS485DeviceStateSendRecoveryCommand::Restart(RS485DeviceController*) {}

void RS485DeviceStateSendRecoveryCommand::CommunicationError(RS485DeviceController* device, int) {
    if (device != nullptr) device->Log("Info", kTag, "ComErr Could not Rstart");
}

void RS485DeviceStateSendRecoveryCommand::OnValidResponse(RS485DeviceController*) {}

bool RS485DeviceStateSendRecoveryCommand::IsAccessDevice(RS485DeviceController* device) { return device != nullptr; }

}  // namespace orvf
