/*
 * Collects the pulse meters and enters them in the device index by interface and address.
 * AddDeviceInfos relies on the non-null test in Parse, as it uses each entry unchecked.
 */
#include "settings/XmlDataPulseElectricityMeterList.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataPulseElectricityMeterList::XmlDataPulseElectricityMeterList() = default;

XmlDataPulseElectricityMeterList::~XmlDataPulseElectricityMeterList() = default;

std::unique_ptr<XmlDataPulseElectricityMeterList> XmlDataPulseElectricityMeterList::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlPulseMeterPulseElectricityMeterList) return nullptr;
    std::unique_ptr<XmlDataPulseElectricityMeterList> list(new XmlDataPulseElectricityMeterList());
    if (!node->children_) return list;
    for (const auto& child : *node->children_) {
        if (child->name_ != kXmlPulseMeterPulseElectricityMeter) continue;
        auto entry = XmlDataPulseElectricityMeterAttributeList::Parse(child.get());
        if (entry) list->entries_.push_back(std::move(entry));
    }
    return list;
}

void XmlDataPulseElectricityMeterList::AddDeviceInfos(XmlDataDeviceInfo::Index& index) const {
    for (const auto& entry : entries_) {
        // Each meter carries its line parameters itself, so none is left out. Meters that name
        // neither interface nor address share the key made from 0 and 0, and the last of them
        // stays.
        index.insert_or_assign(entry->GetDeviceInfoKey(), entry->MakeDeviceInfo());
    }
}

}  // namespace orvf
