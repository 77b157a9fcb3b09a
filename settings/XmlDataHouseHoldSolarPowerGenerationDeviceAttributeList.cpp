/*
 * Reads one device element into an object whose common part is filled by the base class and whose
 * two virtual PCS numbers are filled here. Parse takes the expected element name from its caller
 * and reads the attributes before the children. A device without children is still returned, with
 * both numbers 0.
 */
#include "settings/XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList.h"

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList::XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList() =
    default;

XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList::~XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList() =
    default;

std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList>
XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList::Parse(const XmlNode* node,
                                                               const std::string& device_element_name) {
    if (node == nullptr || node->name_ != device_element_name) return nullptr;
    std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList> device(
        new XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList());
    device->ReadEchonetAttributes(*node);
    if (!node->children_) return device;
    for (const auto& child : *node->children_) {
        // The base class gets each child first; a true result ends the work on that child, so the
        // names below are tested only for children it turned down.
        if (device->ReadEchonetChild(*child)) continue;
        const std::string& text = child->value_;
        if (child->name_ == kXmlEchonetDeviceVirtualPcsInterface) {
            if (!text.empty()) device->virtual_pcs_interface_ = StringUtil::ToInt(text);
        } else if (child->name_ == kXmlEchonetDeviceVirtualPcsCommunicationAddress) {
            if (!text.empty()) device->virtual_pcs_communication_address_ = StringUtil::ToInt(text);
        }
    }
    return device;
}

}  // namespace orvf
