/*
 * Builds the device list by handing each child to the device class's Parse, together with the
 * element name the child must carry.
 */
#include "settings/XmlDataHouseHoldSolarPowerGenerationList.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataHouseHoldSolarPowerGenerationList::XmlDataHouseHoldSolarPowerGenerationList() = default;

XmlDataHouseHoldSolarPowerGenerationList::~XmlDataHouseHoldSolarPowerGenerationList() = default;

std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationList> XmlDataHouseHoldSolarPowerGenerationList::Parse(
    const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlEchonetListHouseHoldSolarPowerGenerationDeviceList) return nullptr;
    std::unique_ptr<XmlDataHouseHoldSolarPowerGenerationList> list(new XmlDataHouseHoldSolarPowerGenerationList());
    if (!node->children_) return list;
    for (const auto& child : *node->children_) {
        auto entry = XmlDataHouseHoldSolarPowerGenerationDeviceAttributeList::Parse(
            child.get(), kXmlEchonetListHouseHoldSolarPowerGenerationDevice);
        // Parse gives null for a null child or another name, so this test is the list's only
        // filter. The move converts the unique pointer to a shared pointer to const.
        if (entry) list->entries_.push_back(std::move(entry));
    }
    return list;
}

}  // namespace orvf
