/*
 * State for the time between a reported communication error and either its recovery or an access
 * stop.
 */
#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// The device's communication error has been reported; polling goes on while its recovery is watched.
class RS485DeviceStateConnectionErrorCheck final : public RS485DeviceState {
public:
    static RS485DeviceStateConnectionErrorCheck* GetInstance() {
        return Singleton<RS485DeviceStateConnectionErrorCheck, SingletonReset::kInPlace>::Get();
    }

    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    // Not forwarded to logging like the other reactions: a single failure here stops access,
    // whatever its code.
    void CommunicationError(RS485DeviceController* device, int code) override;
    void OnValidResponse(RS485DeviceController* device) override;
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "ConnectionErrorCheck"; }

private:
    // Lets Singleton reach the private constructor. With no other way to create one, comparing
    // states by pointer stays valid.
    template <class T, SingletonReset Mode>
    friend class Singleton;
    RS485DeviceStateConnectionErrorCheck() = default;
};

}  // namespace orvf
