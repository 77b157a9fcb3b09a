/*
 * Collects the meters found under the list node and later copies the line parameters of those
 * standing in for a PCS into the caller's index.
 */
#include "settings/XmlDataElectricityMeterList.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataElectricityMeterList::XmlDataElectricityMeterList() = default;

XmlDataElectricityMeterList::~XmlDataElectricityMeterList() = default;

std::unique_ptr<XmlDataElectricityMeterList> XmlDataElectricityMeterList::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlMeterElectricityMeterList) return nullptr;
    std::unique_ptr<XmlDataElectricityMeterList> list(new XmlDataElectricityMeterList());
    if (!node->children_) return list;
    // The meter parser itself refuses children of another name.
    for (const auto& child : *node->children_) {
        auto entry = XmlDataElectricityMeterAttributeList::Parse(child.get());
        if (entry) list->entries_.push_back(std::move(entry));
    }
    return list;
}

void XmlDataElectricityMeterList::AddDeviceInfos(XmlDataDeviceInfo::Index& index) const {
    for (const auto& entry : entries_) {
        const auto* settings = entry->GetAlternatePcsSettings();
        // A plain meter has no line parameters, so it stays in the list but adds no key.
        if (settings == nullptr) continue;
        // Entries are visited in document order, so of two meters with the same key the later one
        // stays in the index.
        index.insert_or_assign(settings->GetDeviceInfoKey(), settings->MakeDeviceInfo());
    }
}

}  // namespace orvf
