/*
 * Copies four device texts out of an XML element into string fields, with no conversion or range
 * test; Parse checks the element's name and then hands it to the constructor.
 */
#include "settings/XmlDataGeneralEchonetDeviceInfo.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataGeneralEchonetDeviceInfo::XmlDataGeneralEchonetDeviceInfo(const XmlNode& node) {
    // A repeated element overwrites the earlier text, an unknown name is skipped, and a field
    // whose element is missing stays empty.
    for (const auto& child : *node.children_) {
        if (!child) continue;
        const std::string& name = child->name_;
        if (name == kXmlEchonetInfoPcsSerial) {
            pcs_serial_ = child->value_;
        } else if (name == kXmlEchonetInfoStorageBatterySerial) {
            storage_battery_serial_ = child->value_;
        } else if (name == kXmlEchonetInfoTAConnectSerial) {
            t_a_connect_serial_ = child->value_;
        } else if (name == kXmlEchonetInfoStorageBatteryRevision) {
            storage_battery_revision_ = child->value_;
        }
    }
}

XmlDataGeneralEchonetDeviceInfo::~XmlDataGeneralEchonetDeviceInfo() = default;

std::unique_ptr<XmlDataGeneralEchonetDeviceInfo> XmlDataGeneralEchonetDeviceInfo::Parse(const XmlNode* node) {
    // The null test must come first, since the name is read through the pointer.
    if (node == nullptr || node->name_ != kXmlEchonetInfoEchonetDeviceInfo) return nullptr;
    return std::unique_ptr<XmlDataGeneralEchonetDeviceInfo>(new XmlDataGeneralEchonetDeviceInfo(*node));
}

}  // namespace orvf
