/*
 * Builds one sensor record from an XML node: the name, type and serial come from attributes, the
 * remaining values from child elements. Each child goes first to the inherited line-parameter
 * reader, and only those it declines are matched here by name.
 */
#include "settings/XmlDataWeatherSensorAttributeList.h"

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "XmlDatWeaSensAttList";

}  // namespace

XmlDataWeatherSensorAttributeList::XmlDataWeatherSensorAttributeList() = default;

XmlDataWeatherSensorAttributeList::~XmlDataWeatherSensorAttributeList() = default;

std::unique_ptr<XmlDataWeatherSensorAttributeList> XmlDataWeatherSensorAttributeList::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlWeatherSensorWeatherSensor) return nullptr;
    std::unique_ptr<XmlDataWeatherSensorAttributeList> sensor(new XmlDataWeatherSensorAttributeList());
    sensor->sensor_name_ = node->GetAttribute(kXmlWeatherSensorSensorName);
    const std::string type = node->GetAttribute(kXmlWeatherSensorType);
    // An empty type text skips the conversion, so type_ keeps its initial 0.
    if (!type.empty()) sensor->type_ = StringUtil::ToInt(type);
    sensor->serial_ = node->GetAttribute(kXmlWeatherSensorSerial);
    // children_ may be null; the sensor then keeps its attributes and default values.
    if (!node->children_) return sensor;
    for (const auto& child : *node->children_) {
        if (sensor->ReadRs485Child(*child, kTag)) continue;
        if (child->name_ == kXmlWeatherSensorModuleField) {
            // A repeated element overwrites the earlier value, so the last one counts.
            sensor->module_field_ = StringUtil::ToInt(child->value_);
        } else if (child->name_ == kXmlWeatherSensorSensitivityCoefficient) {
            // A text without a number gives 0.0.
            sensor->sensitivity_coefficient_ = StringUtil::ToDouble(child->value_);
        }
    }
    return sensor;
}

}  // namespace orvf
