/*
 * State for a single read of the serial number, with the answer handed over through the
 * controller.
 */
#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// Reads the device's serial number for a one-shot command.
class RS485DeviceStateGetSerial final : public RS485DeviceState {
public:
    static RS485DeviceStateGetSerial* GetInstance() {
        return Singleton<RS485DeviceStateGetSerial, SingletonReset::kInPlace>::Get();
    }

    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    void CommunicationError(RS485DeviceController* device, int code) override;
    // Produces the result. It runs before OnResponse and does so for error outcomes too, so a
    // reply judged as an error can still deliver a serial.
    void OnValidResponse(RS485DeviceController* device) override;
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "GetSerial"; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    RS485DeviceStateGetSerial() = default;
};

}  // namespace orvf
