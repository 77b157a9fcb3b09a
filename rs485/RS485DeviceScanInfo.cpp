/*
 * Copies the descriptive texts of a device definition at construction and turns them, with the
 * result code, into the words of a scan reply. The serial does not come from the definition, so
 * SetSerial has to run before GetResultList for it to appear.
 */
#include "rs485/RS485DeviceScanInfo.h"

#include <utility>

#include "devicedef/DeviceInfo.h"
#include "devicedef/DeviceModel.h"
#include "devicedef/DeviceOperation.h"

namespace orvf {

namespace {

const std::string kSuccess = "SUCCESS";

}  // namespace

RS485DeviceScanInfo::RS485DeviceScanInfo(std::shared_ptr<DeviceOperation> definition, std::int32_t result_code)
    : definition_(std::move(definition)), result_code_(result_code) {
    const DeviceInfo* info = GetDeviceInfo();
    if (info == nullptr) return;
    manufacturer_ = info->GetManufacturer();
    const auto& models = info->GetModels();
    // Only the first model counts; without one model_ stays empty, and GetResultList answers
    // FAILURE 5 even for code 0.
    if (!models.empty() && models.front()) {
        model_ = models.front()->GetModel();
        model_version_ = models.front()->GetVersion();
    }
    type_ = info->GetType();
    sub_type_ = info->GetSubType();
}

RS485DeviceScanInfo::~RS485DeviceScanInfo() = default;

const DeviceInfo* RS485DeviceScanInfo::GetDeviceInfo() const {
    return definition_ ? definition_->GetDeviceInfo() : nullptr;
}

void RS485DeviceScanInfo::GetResultList(std::vector<std::string>& list) const {
    if (result_code_ != 0) {
        list.push_back("FAILURE");
        list.push_back(std::to_string(result_code_));
        return;
    }
    if (manufacturer_.empty() || model_.empty() || type_.empty()) {
        // Drops words the caller already had in the list; the other two outcomes append.
        list.clear();
        list.push_back("FAILURE");
        list.push_back("5");
        return;
    }
    // An empty version, serial or subtype still takes its place, so positions stay fixed.
    for (const std::string* text : {&kSuccess, &manufacturer_, &model_, &model_version_, &serial_, &type_, &sub_type_}) {
        list.push_back(*text);
    }
}

}  // namespace orvf
