/*
 * Collects the PCS elements and feeds their line parameters to the device index. AddDeviceInfos
 * works on the entries that Parse stored.
 */
#include "settings/XmlDataPcsList.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataPcsList::XmlDataPcsList() = default;

XmlDataPcsList::~XmlDataPcsList() = default;

std::unique_ptr<XmlDataPcsList> XmlDataPcsList::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlPcsPcsList) return nullptr;
    std::unique_ptr<XmlDataPcsList> list(new XmlDataPcsList());
    if (!node->children_) return list;
    for (const auto& child : *node->children_) {
        if (child->name_ != kXmlPcsPcs) continue;
        auto entry = XmlDataPcsAttributeList::Parse(child.get());
        if (entry) list->entries_.push_back(std::move(entry));
    }
    return list;
}

void XmlDataPcsList::AddDeviceInfos(XmlDataDeviceInfo::Index& index) const {
    for (const auto& entry : entries_) {
        const auto* general = entry->GetPcsGeneral();
        // Interface and address come from the general block, so a PCS without one has no key to be
        // stored under.
        if (general == nullptr) continue;
        // When two PCS yield the same key, the later one in the list wins.
        index.insert_or_assign(general->GetDeviceInfoKey(), general->MakeDeviceInfo());
    }
}

}  // namespace orvf
