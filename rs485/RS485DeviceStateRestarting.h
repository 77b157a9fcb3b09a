/*
 * Declares the state between an accepted restart command and the first normal reply after it,
 * entered from the Restart state and left for logging. It declares no fields: what it needs is
 * read from the controller passed to its methods, so one shared object can serve several devices.
 */
#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// Waits until the restarted device answers again.
class RS485DeviceStateRestarting final : public RS485DeviceState {
public:
    static RS485DeviceStateRestarting* GetInstance() {
        return Singleton<RS485DeviceStateRestarting, SingletonReset::kInPlace>::Get();
    }

    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    void CommunicationError(RS485DeviceController* device, int code) override;
    void OnValidResponse(RS485DeviceController* device) override;
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "Restarting"; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    RS485DeviceStateRestarting() = default;
};

}  // namespace orvf
