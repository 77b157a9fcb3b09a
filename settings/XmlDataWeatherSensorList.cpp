/*
 * Turns the sensor list element into an ordered set of parsed sensors, then feeds their device
 * information into an index owned by the caller. Parsing must come first, since the index step
 * only walks the stored entries.
 */
#include "settings/XmlDataWeatherSensorList.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataWeatherSensorList::XmlDataWeatherSensorList() = default;

XmlDataWeatherSensorList::~XmlDataWeatherSensorList() = default;

std::unique_ptr<XmlDataWeatherSensorList> XmlDataWeatherSensorList::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlWeatherSensorWeatherSensorList) return nullptr;
    std::unique_ptr<XmlDataWeatherSensorList> list(new XmlDataWeatherSensorList());
    if (!node->children_) return list;
    for (const auto& child : *node->children_) {
        if (child->name_ != kXmlWeatherSensorWeatherSensor) continue;
        auto entry = XmlDataWeatherSensorAttributeList::Parse(child.get());
        // The move hands the sole ownership over to a shared pointer to const, so holders cannot
        // alter an entry.
        if (entry) list->entries_.push_back(std::move(entry));
    }
    return list;
}

void XmlDataWeatherSensorList::AddDeviceInfos(XmlDataDeviceInfo::Index& index) const {
    for (const auto& entry : entries_) {
        // Two sensors with equal keys leave one index entry, the later in document order.
        index.insert_or_assign(entry->GetDeviceInfoKey(), entry->MakeDeviceInfo());
    }
}

}  // namespace orvf
