/*
 * Declares the state that the restart and recovery states return to once a device answers normally
 * again. It declares no fields, since the controller is passed to its methods, so one object can
 * serve many devices.
 */
#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// Normal polling of the logging list.
class RS485DeviceStateLogging final : public RS485DeviceState {
public:
    static RS485DeviceStateLogging* GetInstance() {
        return Singleton<RS485DeviceStateLogging, SingletonReset::kInPlace>::Get();
    }

    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    void CommunicationError(RS485DeviceController* device, int code) override;
    void OnValidResponse(RS485DeviceController* device) override;
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "Logging"; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    // States are compared by address, so a second instance would not be recognised as this state.
    RS485DeviceStateLogging() = default;
};

}  // namespace orvf
