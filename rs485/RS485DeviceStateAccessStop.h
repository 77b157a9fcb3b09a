#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// Entered on a failed exchange during the error check; the device is let back at its next access question.
class RS485DeviceStateAccessStop final : public RS485DeviceState {
public:
    static RS485DeviceStateAccessStop* GetInstance() {
        return Singleton<RS485DeviceStateAccessStop, SingletonReset::kInPlace>::Get();
    }

    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    void CommunicationError(RS485DeviceController* device, int code) override;
    void OnValidResponse(RS485DeviceController* device) override;
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "AccessStop"; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    RS485DeviceStateAccessStop() = default;
};

}  // namespace orvf
