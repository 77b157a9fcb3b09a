/*
 * Builds the device information from one parsed XML element. Create walks the direct children once
 * and picks the target by element name: single values are overwritten by a later element of the
 * same name, while models and sub-devices pile up in document order. Other names are ignored, and
 * what is absent stays empty or null. The getters then hand out references or pointers into the
 * object, valid as long as it lives.
 */
#include "devicedef/DeviceInfo.h"

#include "devicedef/DefaultParams.h"
#include "devicedef/DeviceModel.h"
#include "devicedef/SubDeviceInfo.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

DeviceInfo::DeviceInfo() = default;

// Defined here, where DefaultParams is a complete type, because default_params_ has to delete it
// and the header only declares it forward.
DeviceInfo::~DeviceInfo() = default;

std::unique_ptr<DeviceInfo> DeviceInfo::Create(const XmlNode& element) {
    if (element.name_ != kDevInfoDeviceInfo) return nullptr;
    auto info = std::make_unique<DeviceInfo>();
    for (const auto& child : *element.children_) {
        if (!child) continue;
        const std::string& name = child->name_;
        if (name == kDevInfoType) {
            info->type_ = child->value_;
            info->sub_type_ = child->GetAttribute(kDevInfoSubType);
        } else if (name == kDevInfoManufacturer) {
            info->manufacturer_ = child->value_;
        } else if (name == kDevInfoModel) {
            info->models_.push_back(std::make_shared<DeviceModel>(child->value_, child->GetAttribute(kDevInfoVersion)));
        } else if (name == kDevInfoRS485Mode) {
            info->rs485_mode_ = child->value_;
        } else if (name == kDevInfoExpressionNo) {
            info->expression_no_ = child->value_;
        } else if (name == kDevInfoDefaultParams) {
            info->default_params_ = DefaultParams::Create(*child);
        } else if (name == kDevInfoSubDeviceInfo) {
            // Stays empty when no part names a device type; with several, the last one counts.
            std::string device_type;
            for (const auto& part : *child->children_) {
                if (part && part->name_ == kDevInfoDeviceType) device_type = part->value_;
            }
            info->subdevices_.push_back(
                std::make_shared<SubDeviceInfo>(child->GetAttribute(kDevInfoDeviceNo), device_type));
        }
    }
    return info;
}

const std::string& DeviceInfo::GetType() const { return type_; }
const std::string& DeviceInfo::GetSubType() const { return sub_type_; }
const std::string& DeviceInfo::GetManufacturer() const { return manufacturer_; }
const std::string& DeviceInfo::GetRS485Mode() const { return rs485_mode_; }
const std::string& DeviceInfo::GetExpressionNo() const { return expression_no_; }
const std::vector<std::shared_ptr<DeviceModel>>& DeviceInfo::GetModels() const { return models_; }
// Null when the element held no default parameters; ownership stays with this object.
const DefaultParams* DeviceInfo::GetDefaultParams() const { return default_params_.get(); }
const std::vector<std::shared_ptr<SubDeviceInfo>>& DeviceInfo::GetSubDevices() const { return subdevices_; }

}  // namespace orvf
