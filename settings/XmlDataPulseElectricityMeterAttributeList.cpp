/*
 * Reads one pulse meter: names and serial from attributes, line parameters and the reading date
 * from children. The object is itself an RS-485 parameter set, so the inherited key and index
 * value work on it directly. Without children those parameters all stay 0.
 */
#include "settings/XmlDataPulseElectricityMeterAttributeList.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "XmlDatPlElMetAttList";

}  // namespace

XmlDataPulseElectricityMeterAttributeList::XmlDataPulseElectricityMeterAttributeList() = default;

XmlDataPulseElectricityMeterAttributeList::~XmlDataPulseElectricityMeterAttributeList() = default;

std::unique_ptr<XmlDataPulseElectricityMeterAttributeList> XmlDataPulseElectricityMeterAttributeList::Parse(
    const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlPulseMeterPulseElectricityMeter) return nullptr;
    std::unique_ptr<XmlDataPulseElectricityMeterAttributeList> meter(new XmlDataPulseElectricityMeterAttributeList());
    meter->meter_name_ = node->GetAttribute(kXmlPulseMeterMeterName);
    meter->model_ = node->GetAttribute(kXmlPulseMeterModel);
    meter->serial_ = node->GetAttribute(kXmlPulseMeterSerial);
    if (!node->children_) return meter;
    for (const auto& child : *node->children_) {
        // The base class takes its seven line parameters here; a child it turns down can only be
        // the reading date or is ignored.
        if (meter->ReadRs485Child(*child, kTag)) continue;
        if (child->name_ == kXmlPulseMeterMeterReadingDate) meter->meter_reading_date_ = child->value_;
    }
    return meter;
}

}  // namespace orvf
