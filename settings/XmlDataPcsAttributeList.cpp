/*
 * Reads one PCS element together with its two optional blocks, the general one and the list of
 * connected devices. Parse takes the PCS attributes itself, then passes each known child to the
 * PcsGeneral constructor or to ReadConnectedDeviceList. Each block sits behind a pointer that
 * stays null when its element is absent, so users must test it. Numbers out of range are logged,
 * but the rest differs by field: the MPPT count is replaced, while a connected device keeps the
 * value it was given.
 */
#include "settings/XmlDataPcsAttributeList.h"

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "XmlDatPcsAttList";
const std::string kXmlConnectedDeviceList = "connectedDeviceList";
const std::string kXmlConnectedDeviceKind = "kind";
const std::string kXmlConnectedDeviceEnabled = "enabled";
const std::string kXmlConnectedDeviceName = "name";
const std::string kXmlConnectedDeviceSerial = "serial";
const std::string kXmlConnectedDeviceDeviceNumber = "deviceNumber";

}  // namespace

XmlDataPcsAttributeList::PcsGeneral::PcsGeneral(const XmlNode& node) {
    if (!node.children_) return;
    for (const auto& child : *node.children_) {
        // The shared RS-485 parameters are tried first; a child taken there needs no further name
        // test. The tag makes range messages from the base class appear under this class's name.
        if (ReadRs485Child(*child, kTag)) continue;
        const std::string& name = child->name_;
        const std::string& text = child->value_;
        if (name == kXmlPcsRatedOutput) {
            // Stays a text, so a value within three decimals keeps its original spelling; only one
            // with more is rewritten.
            rated_output_ = ApplyThreeDecimalRule(text, "rated_output", kTag);
        } else if (name == kXmlPcsConversionEfficiency) {
            if (!text.empty()) conversion_efficiency_ = StringUtil::ToInt(text);
        } else if (name == kXmlPcsNumberOfMpptIC) {
            // Leaving here keeps the member's initial 0, since the range test below runs only for
            // a given number.
            if (text.empty()) continue;
            number_of_mppt_ic_ = StringUtil::ToInt(text);
            if (number_of_mppt_ic_ < kMinNumberOfMpptIC || number_of_mppt_ic_ > kMaxNumberOfMpptIC) {
                LoggerLog::Debug(kTag, "number_of_mppt_ic_ value is out of range.");
                // Both ends fall back to the minimum: 0 and 300 each become 1, while 255 is kept.
                number_of_mppt_ic_ = kMinNumberOfMpptIC;
            }
        } else if (name == kXmlPcsSolarBatteryPower) {
            solar_battery_power_ = ApplyThreeDecimalRule(text, "solar_battery_power", kTag);
        }
    }
}

XmlDataPcsAttributeList::PcsGeneral::~PcsGeneral() = default;

// Only the exact text 1 enables a device; a text such as true leaves it disabled.
XmlDataPcsAttributeList::ConnectedDevice::ConnectedDevice(const XmlNode& node)
    : kind_(node.GetAttribute(kXmlConnectedDeviceKind)),
      enabled_(node.GetAttribute(kXmlConnectedDeviceEnabled) == "1"),
      name_(node.GetAttribute(kXmlConnectedDeviceName)),
      serial_(node.GetAttribute(kXmlConnectedDeviceSerial)) {
    if (name_.size() > kMaxTextLength) LoggerLog::Debug(kTag, "name_ len is out of range.");
    if (serial_.size() > kMaxTextLength) LoggerLog::Debug(kTag, "serial_ len is out of range.");
    const std::string number = node.GetAttribute(kXmlConnectedDeviceDeviceNumber);
    if (!number.empty()) {
        device_number_ = StringUtil::ToInt(number);
        // The unsigned cast lets one comparison catch negatives as well: -1 becomes 4294967295,
        // which is above 30. The number is stored before this test and stays as read.
        if (static_cast<std::uint32_t>(device_number_) > kMaxDeviceNumber) {
            LoggerLog::Debug(kTag, "device_number_ value is out of range.");
        }
    }
}

XmlDataPcsAttributeList::ConnectedDevice::~ConnectedDevice() = default;

XmlDataPcsAttributeList::XmlDataPcsAttributeList() = default;

XmlDataPcsAttributeList::~XmlDataPcsAttributeList() = default;

std::unique_ptr<XmlDataPcsAttributeList> XmlDataPcsAttributeList::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlPcsPcs) return nullptr;
    std::unique_ptr<XmlDataPcsAttributeList> pcs(new XmlDataPcsAttributeList());
    pcs->pcs_name_ = node->GetAttribute(kXmlPcsPcsName);
    pcs->manufacturer_ = node->GetAttribute(kXmlPcsManufacturer);
    pcs->model_ = node->GetAttribute(kXmlPcsModel);
    pcs->serial_ = node->GetAttribute(kXmlPcsSerial);
    // Only the text 0 marks the PCS type; nothing reads the flag today.
    pcs->pcs_type_ = node->GetAttribute(kXmlPcsPcsType) == "0";
    if (!node->children_) return pcs;
    for (const auto& child : *node->children_) {
        if (child->name_ == kXmlPcsPcsGeneral) {
            // A repeated general element replaces the block read before it.
            pcs->pcs_general_ = std::make_unique<const PcsGeneral>(*child);
        } else if (child->name_ == kXmlConnectedDeviceList) {
            pcs->ReadConnectedDeviceList(*child);
        }
    }
    return pcs;
}

// Builds the list aside and stores it at the end. An element without children still gives an empty
// list, which tells it apart from an absent element, where the getter returns null.
void XmlDataPcsAttributeList::ReadConnectedDeviceList(const XmlNode& node) {
    auto devices = std::make_unique<ConnectedDeviceList>();
    if (node.children_) {
        for (const auto& child : *node.children_) {
            auto device = std::make_shared<const ConnectedDevice>(*child);
            LoggerLog::Debug(kTag, "ConDev kind:" + device->GetKind() + " en:" + (device->IsEnabled() ? "1" : "0") +
                                       " name:" + device->GetName() + " serial:" + device->GetSerial() +
                                       " devNum:" +
                                       std::to_string(static_cast<std::uint32_t>(device->GetDeviceNumber())));
            // The log line above has to come first, because the move leaves device null.
            devices->push_back(std::move(device));
            // The test follows the insertion, so the 30th device is stored and the ones after it
            // are not read.
            if (devices->size() >= kMaxConnectedDevices) {
                LoggerLog::Debug(kTag, "connected device max over");
                break;
            }
        }
    }
    connected_device_list_ = std::move(devices);
}

}  // namespace orvf
