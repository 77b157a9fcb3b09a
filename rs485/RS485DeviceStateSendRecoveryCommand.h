/*
 * Declares the state that follows an accepted stop command when the services want a restart and
 * the device has a "Restart" operation. It leads to WaitingForRecovery, not to Restarting as the
 * plain restart does, because Restarting does not release the backward flow.
 */
#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// Sends the restart command that ends a backward-flow stop.
class RS485DeviceStateSendRecoveryCommand final : public RS485DeviceState {
public:
    // Devices in this state share the one object, so per-device data belongs in the controller.
    static RS485DeviceStateSendRecoveryCommand* GetInstance() {
        return Singleton<RS485DeviceStateSendRecoveryCommand, SingletonReset::kInPlace>::Get();
    }

    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    void CommunicationError(RS485DeviceController* device, int code) override;
    void OnValidResponse(RS485DeviceController* device) override;
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "SendRecoveryCommand"; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    RS485DeviceStateSendRecoveryCommand() = default;
};

}  // namespace orvf
