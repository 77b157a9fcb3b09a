/*
 * Declares the state that tries the controller's definition on a device and leaves the finding in
 * the controller's scan info, not in the state object.
 */
#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// Identifies the device at an address for a one-shot command.
class RS485DeviceStateScan final : public RS485DeviceState {
public:
    static RS485DeviceStateScan* GetInstance() {
        return Singleton<RS485DeviceStateScan, SingletonReset::kInPlace>::Get();
    }

    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    // Leaves a scan info whether or not the reply matched, so its presence alone does not mean
    // that a model was found.
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    void CommunicationError(RS485DeviceController* device, int code) override;
    void OnValidResponse(RS485DeviceController* device) override;
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "Scan"; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    RS485DeviceStateScan() = default;
};

}  // namespace orvf
