/*
 * State that polls a list of its own, with separate retry counting and the shared error tracking.
 */
#pragma once

#include "foundation/Singleton.h"
#include "rs485/RS485DeviceState.h"

namespace orvf {

// Polls the "IG-O-control" list instead of the logging list while the output control has no valid clock.
class RS485DeviceStateIGOControl final : public RS485DeviceState {
public:
    static RS485DeviceStateIGOControl* GetInstance() {
        return Singleton<RS485DeviceStateIGOControl, SingletonReset::kInPlace>::Get();
    }

    std::shared_ptr<OperationInfo> GetNextOperationInfo(RS485DeviceController* device) override;
    void OnResponse(RS485DeviceController* device) override;
    void SetupNextOperation(RS485DeviceController* device) override;
    void Restart(RS485DeviceController* device) override;
    void CommunicationError(RS485DeviceController* device, int code) override;
    void OnValidResponse(RS485DeviceController* device) override;
    // True for any device, without the O-control check that access stop and the connection error
    // check make first.
    bool IsAccessDevice(RS485DeviceController* device) override;
    const char* GetName() const override { return "IGOControl"; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;
    // Private so that the shared instance stays the only one; progress through the list must not
    // be stored here, as all devices would share it.
    RS485DeviceStateIGOControl() = default;
};

}  // namespace orvf
