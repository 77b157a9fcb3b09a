/*
 * Start-up state that sends the initial operations before regular polling begins.
 */
#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// Runs the definition's "Initialize" list once, then hands the device to logging.
class RS485DeviceStateInitialize final : public RS485DeviceState {
public:
    static RS485DeviceStateInitialize* GetInstance() {
        return Singleton<RS485DeviceStateInitialize, SingletonReset::kInPlace>::Get();
    }

    // Not a plain query: it can advance the list past skipped operations and change the device's
    // state, so call it only when the operation will be sent.
    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    // Tracks the error but does not leave the state, unlike the IG-O-control state.
    void CommunicationError(RS485DeviceController* device, int code) override;
    void OnValidResponse(RS485DeviceController* device) override;
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "Initialize"; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    RS485DeviceStateInitialize() = default;
};

}  // namespace orvf
