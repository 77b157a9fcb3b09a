#pragma once

#include <cstdint>
#include <memory>

namespace orvf {

class DeviceInfo;
class DeviceOperation;

// What a scan found at an address: the definition's DeviceInfo when the
// device answered as that model (code 0), none otherwise (1 an answer of
// another kind, 4 no answer).
class RS485DeviceScanInfo {
public:
    // The definition is kept so that its DeviceInfo lives as long as this.
    RS485DeviceScanInfo(std::shared_ptr<DeviceOperation> definition, std::int32_t result_code);
    virtual ~RS485DeviceScanInfo();

    // Null without one.
    const DeviceInfo* GetDeviceInfo() const;
    std::int32_t GetResultCode() const { return result_code_; }

private:
    std::shared_ptr<DeviceOperation> definition_;
    std::int32_t result_code_;
};

}  // namespace orvf
