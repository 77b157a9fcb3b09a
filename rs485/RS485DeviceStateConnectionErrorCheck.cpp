/*
 * Polls a device through the logging state's methods while its communication error is open. Only
 * the exits differ: a further failure leads to access stop, and a valid reply that recovers the
 * error leads back to logging.
 */
#include "rs485/RS485DeviceStateConnectionErrorCheck.h"

#include "foundation/TimeStamp.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceStateAccessStop.h"
#include "rs485/RS485DeviceStateLogging.h"

namespace orvf {

std::shared_ptr<OperationInfo> RS485DeviceStateConnectionErrorCheck::GetNextOperationInfo(
    RS485DeviceController* device) {
    return RS485DeviceStateLogging::GetInstance()->GetNextOperationInfo(device);
}

void RS485DeviceStateConnectionErrorCheck::OnResponse(RS485DeviceController* device) {
    RS485DeviceStateLogging::GetInstance()->OnResponse(device);
}

void RS485DeviceStateConnectionErrorCheck::SetupNextOperation(RS485DeviceController* device) {
    RS485DeviceStateLogging::GetInstance()->SetupNextOperation(device);
}

void RS485DeviceStateConnectionErrorCheck::Restart(RS485DeviceController* device) {
    RS485DeviceStateLogging::GetInstance()->Restart(device);
}

void RS485DeviceStateConnectionErrorCheck::CommunicationError(RS485DeviceController* device, int /*code*/) {
    if (device == nullptr) return;
    // The stop time is set before the state changes because access stop measures its wait by it.
    if (RS485DeviceError* errors = device->GetDeviceError()) {
        const auto last = device->GetLastResponseTime();
        errors->SetAccessStopTime(last ? std::make_unique<TimeStamp>(*last) : TimeStamp::Now());
    }
    device->SetState(RS485DeviceStateAccessStop::GetInstance());
}

void RS485DeviceStateConnectionErrorCheck::OnValidResponse(RS485DeviceController* device) {
    if (device == nullptr) return;
    // Logging handles the reply first, while the error is still open; only then may the recovery
    // change the state.
    RS485DeviceStateLogging::GetInstance()->OnValidResponse(device);
    RS485DeviceError* errors = device->GetDeviceError();
    if (errors != nullptr && errors->RecoverComError(*device)) {
        device->SetState(RS485DeviceStateLogging::GetInstance());
    }
}

bool RS485DeviceStateConnectionErrorCheck::IsAccessDevice(RS485DeviceController* device) {
    // The result is ignored since access is granted either way. CheckOControl handles a null
    // device itself.
    CheckOControl(device);
    return device != nullptr;
}

}  // namespace orvf
