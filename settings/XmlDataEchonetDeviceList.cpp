/*
 * Builds the list for one ECHONET device kind. The list's own name selects the one device element
 * it may hold, and each child is parsed against that name, so devices of another kind are left
 * out.
 */
#include "settings/XmlDataEchonetDeviceList.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

// Device element held by each ECHONET list; "" for an unknown list.
std::string DeviceElementOf(const std::string& list_name) {
    if (list_name == kXmlEchonetListEcoCuteDeviceList) return kXmlEchonetListEcoCuteDevice;
    if (list_name == kXmlEchonetListStorageBatteryDeviceList) return kXmlEchonetListStorageBatteryDevice;
    if (list_name == kXmlEchonetListSmartMeterDeviceList) return kXmlEchonetListSmartMeterDevice;
    return "";
}

}  // namespace

XmlDataEchonetDeviceList::XmlDataEchonetDeviceList() = default;

XmlDataEchonetDeviceList::~XmlDataEchonetDeviceList() = default;

std::unique_ptr<XmlDataEchonetDeviceList> XmlDataEchonetDeviceList::Parse(const XmlNode* node,
                                                                          const std::string& list_name) {
    if (node == nullptr || node->name_ != list_name) return nullptr;
    const std::string device_element = DeviceElementOf(list_name);
    // The name check above only proves that node and argument agree. A node "foo" passed with
    // list_name "foo" gets past it and is refused here, since no device element belongs to it.
    if (device_element.empty()) return nullptr;
    std::unique_ptr<XmlDataEchonetDeviceList> list(new XmlDataEchonetDeviceList());
    if (!node->children_) return list;
    for (const auto& child : *node->children_) {
        auto entry = XmlDataEchonetDeviceAttributeList::Parse(child.get(), device_element);
        if (entry) list->entries_.push_back(std::move(entry));
    }
    return list;
}

}  // namespace orvf
