#include "rs485/RS485DeviceScanInfo.h"

#include <utility>

#include "devicedef/DeviceOperation.h"

namespace orvf {

RS485DeviceScanInfo::RS485DeviceScanInfo(std::shared_ptr<DeviceOperation> definition, std::int32_t result_code)
    : definition_(std::move(definition)), result_code_(result_code) {}

RS485DeviceScanInfo::~RS485DeviceScanInfo() = default;

const DeviceInfo* RS485DeviceScanInfo::GetDeviceInfo() const {
    return definition_ ? definition_->GetDeviceInfo() : nullptr;
}

}  // namespace orvf
