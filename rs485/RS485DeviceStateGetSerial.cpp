/*
 * Fetches a device's serial number and leaves it on the controller as a result with a code. The
 * operation is the definition's "serial" mode, and the definition's "SerialNumber" variable cuts
 * the text out of the reply data. The result is already set when the valid reply arrives, so
 * OnResponse has nothing left to do.
 */
#include "rs485/RS485DeviceStateGetSerial.h"

#include "devicedef/DeviceOperation.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/VariableString.h"
#include "devicedef/Variables.h"
#include "foundation/DeviceConnectionUtility.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceSerialResult.h"

namespace orvf {

namespace {

const char* const kTag = "485DevStGetSrl";

// Does not return null: each way out yields a result, so a waiting command gets an answer. Code 4
// stands for a missing outcome, definition or variable table.
std::shared_ptr<RS485DeviceSerialResult> ReadSerial(RS485DeviceController* device) {
    const auto outcome = device->GetResponseCondition();
    if (!outcome) {
        device->Log("Debug", kTag, "ResCond is null.");
        return std::make_shared<RS485DeviceSerialResult>("", 4);
    }
    const auto definition = device->GetDefinition();
    if (!definition) {
        device->Log("Debug", kTag, "DevOpe is null.");
        return std::make_shared<RS485DeviceSerialResult>("", 4);
    }
    const Variables* variables = definition->GetVariables();
    if (variables == nullptr) {
        device->Log("Debug", kTag, "Var is null.");
        return std::make_shared<RS485DeviceSerialResult>("", 4);
    }
    const auto variable = variables->GetVariable("SerialNumber");
    if (!variable) {
        device->Log("Debug", kTag, "VarInf SrlNo is not exist.");
        // A definition without the variable, or with one that is not a string, gives code 0 just
        // as a successful read does. Only the empty text tells them apart.
        return std::make_shared<RS485DeviceSerialResult>("", 0);
    }
    // The raw pointer is valid only as long as the variable above is held.
    const auto* text_variable = dynamic_cast<const VariableString*>(variable.get());
    if (text_variable == nullptr) {
        device->Log("Debug", kTag, "VarInf is not String.");
        return std::make_shared<RS485DeviceSerialResult>("", 0);
    }
    // The result cleans the device's text before anyone logs or sends it.
    auto result = std::make_shared<RS485DeviceSerialResult>(
        text_variable->GetStringValue(outcome->GetData(), outcome->GetDataLength(), outcome->GetStartAddress()), 0);
    device->Log("Debug", kTag, "Srl is [" + result->GetSerial() + "]");
    return result;
}

}  // namespace

std::shared_ptr<OperationInfo> RS485DeviceStateGetSerial::GetNextOperationInfo(RS485DeviceController* device) {
    return OperationByMode(device, "serial");
}

void RS485DeviceStateGetSerial::OnResponse(RS485DeviceController*) {}

void RS485DeviceStateGetSerial::SetupNextOperation(RS485DeviceController*) {}

void RS485DeviceStateGetSerial::Restart(RS485DeviceController*) {}

void RS485DeviceStateGetSerial::CommunicationError(RS485DeviceController* device, int code) {
    if (device == nullptr) return;
    // With no reply to read, the serial is empty and the code gives the cause: 7 for a timeout, 8
    // for any other communication error.
    device->SetSerialResult(
        std::make_shared<RS485DeviceSerialResult>("", DeviceConnectionUtility::IsTimeout(code) ? 7 : 8));
}

// The judged outcome must already be stored on the device at this point, or ReadSerial answers
// with code 4.
void RS485DeviceStateGetSerial::OnValidResponse(RS485DeviceController* device) {
    if (device != nullptr) device->SetSerialResult(ReadSerial(device));
}

bool RS485DeviceStateGetSerial::IsAccessDevice(RS485DeviceController* device) { return device != nullptr; }

}  // namespace orvf
