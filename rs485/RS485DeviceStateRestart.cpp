/*
 * Sends the device's "Restart" operation and picks the next state from the result. A normal reply
 * leads to Restarting, which waits for the device to come back; an abnormal reply or a
 * communication error returns it to logging.
 */
#include "rs485/RS485DeviceStateRestart.h"

#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485DeviceStateRestarting.h"

namespace orvf {

std::shared_ptr<OperationInfo> RS485DeviceStateRestart::GetNextOperationInfo(RS485DeviceController* device) {
    return OperationByMode(device, "Restart");
}

void RS485DeviceStateRestart::OnResponse(RS485DeviceController* device) {
    if (device == nullptr) return;
    if (IsNormalOutcome(device)) {
        device->SetState(RS485DeviceStateRestarting::GetInstance());
    } else {
        // The state must change here too: staying would make GetNextOperationInfo give the restart
        // command again.
        device->SetState(RS485DeviceStateLogging::GetInstance());
    }
}

void RS485DeviceStateRestart::SetupNextOperation(RS485DeviceController*) {}

void RS485DeviceStateRestart::Restart(RS485DeviceController*) {}

void RS485DeviceStateRestart::CommunicationError(RS485DeviceController* device, int) {
    if (device != nullptr) device->SetState(RS485DeviceStateLogging::GetInstance());
}

void RS485DeviceStateRestart::OnValidResponse(RS485DeviceController*) {}

bool RS485DeviceStateRestart::IsAccessDevice(RS485DeviceController* device) { return device != nullptr; }

}  // namespace orvf
