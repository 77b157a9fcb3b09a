/*
 * Reads one ECHONET device: name and model come from the node's attributes, the rest from the text
 * of its children. The two reading steps are separate protected methods, so a derived class can
 * reuse them for its own element.
 */
#include "settings/XmlDataEchonetDeviceAttributeList.h"

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataEchonetDeviceAttributeList::XmlDataEchonetDeviceAttributeList() = default;

XmlDataEchonetDeviceAttributeList::~XmlDataEchonetDeviceAttributeList() = default;

std::unique_ptr<XmlDataEchonetDeviceAttributeList> XmlDataEchonetDeviceAttributeList::Parse(
    const XmlNode* node, const std::string& device_element_name) {
    // The expected name is a parameter because several device elements share this layout.
    if (node == nullptr || node->name_ != device_element_name) return nullptr;
    std::unique_ptr<XmlDataEchonetDeviceAttributeList> device(new XmlDataEchonetDeviceAttributeList());
    device->ReadEchonetAttributes(*node);
    if (node->children_) {
        // The result is ignored here, so children of unknown name are simply skipped.
        for (const auto& child : *node->children_) device->ReadEchonetChild(*child);
    }
    return device;
}

void XmlDataEchonetDeviceAttributeList::ReadEchonetAttributes(const XmlNode& node) {
    device_name_ = node.GetAttribute(kXmlEchonetDeviceDeviceName);
    model_ = node.GetAttribute(kXmlEchonetDeviceModel);
}

bool XmlDataEchonetDeviceAttributeList::ReadEchonetChild(const XmlNode& child) {
    const std::string& name = child.name_;
    const std::string& text = child.value_;
    if (name == kXmlEchonetDeviceReplace) {
        // An empty text keeps the current value: a child with "1" followed by an empty one of the
        // same name leaves 1. The child still counts as taken, and the method returns true.
        if (!text.empty()) replace_ = StringUtil::ToInt(text);
    } else if (name == kXmlEchonetDeviceEnableSummary) {
        if (!text.empty()) enable_summary_ = StringUtil::ToInt(text);
    } else if (name == kXmlEchonetDeviceCommunicationAddress) {
        if (!text.empty()) communication_address_ = StringUtil::ToInt(text);
    } else if (name == kXmlEchonetDeviceSerialNumber) {
        if (!text.empty()) serial_number_ = text;
    } else {
        return false;
    }
    return true;
}

}  // namespace orvf
