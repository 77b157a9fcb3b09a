/*
 * Reads one electricity meter: identity from the node's attributes, and the optional PCS
 * replacement settings from a child element. Those settings form a nested object that extends the
 * common RS-485 parameters, so a meter can supply line parameters only when that child is present.
 */
#include "settings/XmlDataElectricityMeterAttributeList.h"

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "XmlDatElMetAttList";

}  // namespace

XmlDataElectricityMeterAttributeList::AlternatePcsSettings::AlternatePcsSettings(const XmlNode& node) {
    if (!node.children_) return;
    for (const auto& child : *node.children_) {
        // The base class gets each child first; one it takes is not compared with the meter's own
        // names below.
        if (ReadRs485Child(*child, kTag)) continue;
        const std::string& name = child->name_;
        if (name == kXmlMeterRatedOutput) {
            rated_output_ = ApplyThreeDecimalRule(child->value_, "rated_output", kTag);
        } else if (name == kXmlMeterSolarBatteryPower) {
            solar_battery_power_ = ApplyThreeDecimalRule(child->value_, "solar_battery_power", kTag);
        } else if (name == kXmlMeterSelectedModuleField) {
            selected_module_field_ = StringUtil::ToInt(child->value_);
        }
    }
}

XmlDataElectricityMeterAttributeList::AlternatePcsSettings::~AlternatePcsSettings() = default;

XmlDataElectricityMeterAttributeList::XmlDataElectricityMeterAttributeList() = default;

XmlDataElectricityMeterAttributeList::~XmlDataElectricityMeterAttributeList() = default;

std::unique_ptr<XmlDataElectricityMeterAttributeList> XmlDataElectricityMeterAttributeList::Parse(
    const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlMeterElectricityMeter) return nullptr;
    std::unique_ptr<XmlDataElectricityMeterAttributeList> meter(new XmlDataElectricityMeterAttributeList());
    meter->meter_name_ = node->GetAttribute(kXmlMeterMeterName);
    const std::string use = node->GetAttribute(kXmlMeterUse);
    // A missing or empty attribute leaves the default 0 and skips the conversion.
    if (!use.empty()) meter->use_ = StringUtil::ToInt(use);
    meter->model_ = node->GetAttribute(kXmlMeterModel);
    meter->serial_ = node->GetAttribute(kXmlMeterSerial);
    // The attributes are read before this exit, so a meter without children still keeps its name,
    // model and serial.
    if (!node->children_) return meter;
    for (const auto& child : *node->children_) {
        if (child->name_ == kXmlMeterAlternatePcsSettings) {
            // A repeated element replaces the whole earlier object; values from the two are not
            // merged.
            meter->alternate_pcs_settings_ = std::make_unique<const AlternatePcsSettings>(*child);
        }
    }
    return meter;
}

}  // namespace orvf
