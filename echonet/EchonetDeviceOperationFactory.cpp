#include "echonet/EchonetDeviceOperationFactory.h"

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>

#include <exception>
#include <vector>

#include "devicedef/DeviceOperationFactory.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "ENDevOpeF";
const std::string kUnitType = "unit";
const std::string kRowValue = "value";
const std::string kRowScale = "sf";
const std::string kOutOfRange = " value is out of range.";

// The root element's name (the constant is the path to it).
const std::string& RootName() {
    static const std::string name = kEnDevEchonetLiteDevices.substr(1);
    return name;
}

bool Has(const XmlNode& node, const std::string& name) {
    return node.attributes_->find(name) != node.attributes_->end();
}

// The conversion whose failure does not count: leading digits give their
// number, a text without any gives 0.
std::int32_t LooseInt(const std::string& text) { return StringUtil::ToInt(text); }

bool IsInt(const std::string& text) {
    std::int32_t error = 0;
    StringUtil::ToInt(text, &error);
    return !text.empty() && error == 0;
}

// The text when it is an integer; otherwise empty, and a text that was
// there is named in the log.
std::string IntText(const std::string& text) {
    if (IsInt(text)) return text;
    if (!text.empty()) LoggerLog::Debug(kTag, LogSafeText::Escape(text) + kOutOfRange);
    return std::string();
}

void ReadDeviceInfo(const XmlNode& info, EchonetDeviceOperationFactory::EchonetDevice& device) {
    for (const auto& child : *info.children_) {
        const std::string& name = child->name_;
        if (name == kEnDevType) {
            device.type_ = child->value_;
        } else if (name == kEnDevModel) {
            device.model_ = child->value_;
            device.model_version_ = child->GetAttribute(kEnDevVersion);
        } else if (name == kEnDevClassGroup) {
            device.class_group_code_ = static_cast<std::uint8_t>(LooseInt(child->value_) & 0xFF);
        } else if (name == kEnDevClass) {
            device.class_code_ = static_cast<std::uint8_t>(LooseInt(child->value_) & 0xFF);
        } else if (name == kEnDevErrorType) {
            device.error_type_ = IntText(child->value_);
        }
    }
}

// One property element of a property list; null when it has no usable EPC.
std::shared_ptr<EchonetDeviceOperationFactory::EchonetDevice::EchonetProperty> ReadProperty(
    const XmlNode& element, const XmlNode& list, const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device) {
    auto property = std::make_shared<EchonetDeviceOperationFactory::EchonetDevice::EchonetProperty>();
    property->name_ = element.GetAttribute(kEnPropName);
    property->type_ = element.GetAttribute(kEnPropType);
    const std::string epc = element.GetAttribute(kEnPropEpc);
    if (!IsInt(epc)) return nullptr;
    property->epc_ = StringUtil::ToInt(epc);
    property->timing_ = element.GetAttribute(kEnPropTiming);
    if (Has(element, kEnPropSize)) property->size_ = LooseInt(element.GetAttribute(kEnPropSize));
    if (Has(element, kEnPropUnit)) property->unit_ = element.GetAttribute(kEnPropUnit);
    if (property->type_ == kUnitType) {
        property->scale_factor_ = EchonetDeviceOperationFactory::GetTargetScaleFactor(property->epc_, list, device);
    } else if (Has(element, kEnPropScaleFactor)) {
        property->scale_factor_ = LooseInt(element.GetAttribute(kEnPropScaleFactor));
    }
    property->measurement_id_ = IntText(element.GetAttribute(kEnPropMeasurementId));
    if (Has(element, kEnPropErrCode)) property->err_code_ = IntText(element.GetAttribute(kEnPropErrCode));
    if (Has(element, kEnPropErrLevel)) property->err_level_ = IntText(element.GetAttribute(kEnPropErrLevel));
    if (Has(element, kEnPropErrBit)) property->err_bit_ = IntText(element.GetAttribute(kEnPropErrBit));
    return property;
}

}  // namespace

std::shared_ptr<XmlNode> EchonetDeviceOperationFactory::LoadDeviceXmlFile(const std::string& file_name) {
    // The name comes from a command: it may only choose a file inside the folder.
    if (!FileUtil::IsPlainFileName(file_name)) return nullptr;
    return LoadDeviceXml(FileUtil::GetDeviceXmlDirPath() + "/" + file_name);
}

std::shared_ptr<XmlNode> EchonetDeviceOperationFactory::LoadDeviceXml(const std::string& path) {
    try {
        return DeviceOperationFactory::ReadTree(path, RootName());
    } catch (const Poco::Exception& e) {
        LoggerLog::Warning(kTag, "ENDXML Load err. file name:[" + LogSafeText::Escape(path) + "] msg:[" +
                                     LogSafeText::Escape(e.displayText()) + "]");
    } catch (const std::exception& e) {
        LoggerLog::Warning(kTag, "ENDXML Load err. file name:[" + LogSafeText::Escape(path) + "] msg:[" +
                                     LogSafeText::Escape(e.what()) + "]");
    }
    return nullptr;
}

std::shared_ptr<EchonetDeviceOperationFactory::EchonetDevice> EchonetDeviceOperationFactory::CreateENDev(
    const std::shared_ptr<XmlNode>& tree, const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device) {
    if (!tree) {
        LoggerLog::Debug(kTag, "CreateENDev : There is no argument content");
        return nullptr;
    }
    // The tree keeps elements only: a comment before the device is no child.
    if (tree->children_->empty()) return nullptr;
    const XmlNode& dev = *tree->children_->front();
    if (dev.name_ != kEnDevDevice) {
        LoggerLog::Debug(kTag, "CreateENDev : dev tag is not found.");
        return nullptr;
    }
    auto result = std::make_shared<EchonetDevice>();
    for (const auto& child : *dev.children_) {
        if (child->name_ == kEnDevDeviceInfo) {
            ReadDeviceInfo(*child, *result);
        } else if (child->name_ == kEnDevProperties) {
            for (const auto& group : *child->children_) {
                if (group->children_->empty()) continue;
                const XmlNode& list = *group->children_->front();
                // All lists of the file make one list, in file order.
                if (!result->properties_) result->properties_ = std::make_shared<EchonetDevice::PropertyList>();
                for (const auto& element : *list.children_) {
                    auto property = ReadProperty(*element, list, device);
                    if (property) result->properties_->push_back(property);
                }
            }
        }
    }
    return result;
}

bool EchonetDeviceOperationFactory::WriteDeviceXml(const XmlNode& tree, Poco::XML::Element* element) {
    // The one writer of definition files: plain names only, the file
    // replaced atomically and only by what reads back as a definition.
    return DeviceOperationFactory::GetInstance()->WriteEchonetDevXml(tree, element);
}

std::int32_t EchonetDeviceOperationFactory::GetTargetScaleFactor(
    std::int32_t epc, const XmlNode& property_list, const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device) {
    if (epc == 0 || !device) return 0;
    EchonetLite lite;
    for (const auto& row : *property_list.children_) {
        if (!Has(*row, kRowValue) || !Has(*row, kRowScale) || !Has(*row, kEnPropTarget)) continue;
        if (LooseInt(row->GetAttribute(kEnPropTarget)) != epc) continue;
        const std::string row_epc = row->GetAttribute(kEnPropEpc);
        std::int32_t error = 0;
        const std::int32_t read_epc = StringUtil::ToInt(row_epc, &error);
        // A row without a property code to read (or with one no frame can carry) says nothing.
        if (row_epc.empty() || error != 0 || read_epc < 0 || read_epc > 0xFF) continue;
        const auto read = lite.el_host_read_rt(device, {static_cast<std::uint8_t>(read_epc)});
        if (!read || read->size() != 1 || !read->front()) return 0;
        if ("0x" + read->front()->hex_text_ == row->GetAttribute(kRowValue)) {
            return LooseInt(row->GetAttribute(kRowScale));
        }
    }
    return 0;
}

}  // namespace orvf
