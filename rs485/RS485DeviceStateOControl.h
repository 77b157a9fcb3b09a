#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// Runs the "O-control" list once to write an output rate into a PCS, then returns to the state it came from.
class RS485DeviceStateOControl final : public RS485DeviceState {
public:
    static RS485DeviceStateOControl* GetInstance() {
        return Singleton<RS485DeviceStateOControl, SingletonReset::kInPlace>::Get();
    }

    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    void CommunicationError(RS485DeviceController* device, int code) override;
    void OnValidResponse(RS485DeviceController* device) override;
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "OControl"; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    RS485DeviceStateOControl() = default;
};

}  // namespace orvf
