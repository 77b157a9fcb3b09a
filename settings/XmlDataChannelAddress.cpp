/*
 * Reads one "address" element into a device address and finds the address assigned to a household
 * solar device. Parse settles the number first and gives up if it is out of range; after that
 * ReadChild takes the children one by one, and a bad value there affects its own field, not the
 * whole address. The lookup goes from serial number to communication address in the stored
 * settings tree, then from that address to an entry of the caller's list.
 */
#include "settings/XmlDataChannelAddress.h"

#include <cmath>

#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"

namespace orvf {

namespace {

const std::string kTag = "XmlDatChAddr";

void TakeInt(const std::string& text, std::int32_t& member) {
    // Empty text keeps the default. This matters for self_consumption_control_enabled_, which
    // starts at 1: an empty element leaves it at 1 rather than turning it to 0.
    if (!text.empty()) member = StringUtil::ToInt(text);
}

// The device id is a decimal number, truncated towards zero.
bool IsDeviceIdInRange(const std::string& text) {
    // Truncation comes before the comparison, so 255.9 counts as 255 and is in range, while 0.9
    // counts as 0 and is not.
    const double value = std::trunc(StringUtil::ToDouble(text));
    return value >= XmlDataChannelAddress::kMinDeviceId && value <= XmlDataChannelAddress::kMaxDeviceId;
}


}  // namespace

XmlDataChannelAddress::XmlDataChannelAddress() = default;

XmlDataChannelAddress::~XmlDataChannelAddress() = default;

std::unique_ptr<XmlDataChannelAddress> XmlDataChannelAddress::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlAddressAddress) return nullptr;
    std::unique_ptr<XmlDataChannelAddress> address(new XmlDataChannelAddress());
    // Read before the children, because the warning about a refused file name in ReadChild reports
    // no_. If the attribute is absent, no_ stays 0 and fails the range check below.
    TakeInt(node->GetAttribute(kXmlAddressNo), address->no_);
    if (address->no_ < kMinNo || address->no_ > kMaxNo) {
        LoggerLog::Debug(kTag, "no_ value is out of range.");
        return nullptr;
    }
    if (node->children_) {
        // Children are taken in document order, so for a repeated element the later non-empty
        // number replaces the earlier one.
        for (const auto& child : *node->children_) address->ReadChild(*child);
    }
    return address;
}

void XmlDataChannelAddress::ReadChild(const XmlNode& child) {
    const std::string& name = child.name_;
    const std::string& text = child.value_;
    if (name == kXmlAddressDeviceId) {
        // The text is stored even when the check below fails; an id out of range is logged, not
        // refused. Users of GetDeviceId therefore cannot count on 1 to 255.
        device_id_ = text;
        if (!text.empty() && !IsDeviceIdInRange(text)) LoggerLog::Debug(kTag, "dev_id value is out of range.");
    } else if (name == kXmlAddressDeviceName) {
        device_name_ = text;
    } else if (name == kXmlAddressEnableMeasurementTime) {
        TakeInt(text, enable_measurement_time_);
    } else if (name == kXmlAddressEnableErrorTime) {
        TakeInt(text, enable_error_time_);
    } else if (name == kXmlAddressModbusAddress) {
        TakeInt(text, modbus_address_);
    } else if (name == kXmlAddressErrorWaitingTime) {
        TakeInt(text, error_waiting_time_);
    } else if (name == kXmlAddressIpAddressHostAddress) {
        TakeInt(text, ip_address_host_address_);
    } else if (name == kXmlAddressUnitId) {
        TakeInt(text, unit_id_);
    } else if (name == kXmlAddressType) {
        type_ = text;
    } else if (name == kXmlAddressSubtype) {
        subtype_ = text;
    } else if (name == kXmlAddressManufacturer) {
        manufacturer_ = text;
    } else if (name == kXmlAddressModel) {
        model_ = text;
    } else if (name == kXmlAddressModelVersion) {
        model_version_ = text;
    } else if (name == kXmlAddressDeviceSettingFile) {
        if (text.empty()) return;
        // XmlDataChannel builds a file name from this text by appending ".xml", so a text that is
        // not a plain file name is not stored.
        if (FileUtil::IsPlainFileName(text)) {
            device_setting_file_ = text;
        } else {
            LoggerLog::Debug(kTag, "device_setting_file_ value is out of range.");
            // Named here: once cleared, the device's refusal can no longer
            // say which name it was.
            LoggerLog::Warning(kTag, "deviceSettingFile is not a plain file name. address:[" + std::to_string(no_) +
                                         "] name:[" + LogSafeText::Escape(text) + "]");
            // Also drops a name accepted from an earlier element. The address itself stays in use,
            // and XmlDataChannel leaves it out of its file names because the name is empty.
            device_setting_file_.clear();
        }
    } else if (name == kXmlAddressDatabit) {
        TakeInt(text, databit_);
    } else if (name == kXmlAddressStopbit) {
        TakeInt(text, stopbit_);
    } else if (name == kXmlAddressParity) {
        TakeInt(text, parity_);
    } else if (name == kXmlAddressComInterval) {
        if (text.empty()) return;
        com_interval_ = StringUtil::ToInt(text);
        // The cast turns a negative number into a very large one, -1 into 4294967295, so one
        // comparison refuses both ends: 0 to 31 pass, while -1 and 32 become 0.
        if (static_cast<std::uint32_t>(com_interval_) > kMaxComInterval) {
            LoggerLog::Debug(kTag, "com_interval_ value is out of range.");
            com_interval_ = 0;
        }
    } else if (name == kXmlAddressComIntervalUnit) {
        TakeInt(text, com_interval_unit_);
    } else if (name == kXmlAddressIgnoreMeasurementList) {
        if (!child.children_) return;
        for (const auto& item : *child.children_) {
            // Values collect in a set: items "5", "" and "5" leave just 5, and a repeated list
            // element adds to the same set.
            if (!item->value_.empty()) ignore_measurement_list_.insert(StringUtil::ToInt(item->value_));
        }
    } else if (name == kXmlAddressSelfConsumptionControlEnabled) {
        TakeInt(text, self_consumption_control_enabled_);
    } else if (name == kXmlAddressComEnabled) {
        TakeInt(text, com_enabled_);
    } else if (name == kXmlAddressIdentificationNumber) {
        identification_number_ = text;
    }
}

std::shared_ptr<const XmlDataChannelAddress> XmlDataChannelAddress::FindVirtualPcsAddress(
    const std::string& serial_number, const AddressList* addresses) {
    // Checked here as well as in the overload, so that a null list does not cost loading the file.
    if (addresses == nullptr) return nullptr;
    // The file as stored: a device registered a moment ago may not be in the
    // model in force yet.
    std::unique_ptr<XmlNode> root = SystemSettingXmlManager::GetInstance()->LoadCurrentSystemSettingXmlNode();
    // The tree is freed on return. The result stays valid, since it shares ownership of an entry
    // of addresses and does not point into the tree. The overload handles a null root.
    return FindVirtualPcsAddress(serial_number, addresses, root.get());
}

std::shared_ptr<const XmlDataChannelAddress> XmlDataChannelAddress::FindVirtualPcsAddress(
    const std::string& serial_number, const AddressList* addresses, const XmlNode* logger_root) {
    if (addresses == nullptr || logger_root == nullptr) return nullptr;
    const XmlNode* devices =
        logger_root->Find(kXmlDeviceList + "/" + kXmlEchonetListHouseHoldSolarPowerGenerationDeviceList);
    if (devices == nullptr || !devices->children_) return nullptr;
    std::string wanted;
    for (const auto& device : *devices->children_) {
        if (device->GetChildValue(kXmlEchonetDeviceSerialNumber) == serial_number) {
            // The loop goes on after a match, so with a repeated serial number the last device
            // decides: addresses "3" and then "7" give "7", and an empty last one gives no result.
            wanted = device->GetChildValue(kXmlEchonetDeviceVirtualPcsCommunicationAddress);
        }
    }
    if (wanted.empty()) return nullptr;
    for (const auto& address : *addresses) {
        // Compared as text, so number 5 matches "5" but not "05". Null entries in the caller's
        // list are skipped.
        if (address && std::to_string(address->GetNo()) == wanted) return address;
    }
    return nullptr;
}

}  // namespace orvf
