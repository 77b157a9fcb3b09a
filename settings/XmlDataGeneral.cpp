/*
 * Reads the general settings node into one object, choosing the target member by each child's
 * element name. Plain values are kept as text or turned into flags, nested elements are built by
 * their own classes, and the two valid-time lists are gathered entry by entry. For the output
 * control settings the element names are recorded as well, so that a caller can ask later whether
 * an element was present, whatever its value. Children of unknown name are ignored.
 */
#include "settings/XmlDataGeneral.h"

#include <algorithm>

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"
#include "settings/XmlDataGeneralEchonetDeviceInfo.h"
#include "settings/XmlDataGeneralPurchaseMeterControl.h"
#include "settings/XmlDataGeneralSelfConsumptionControl.h"
#include "settings/XmlDataGeneralSystem.h"
#include "settings/XmlDataGeneralValidTime.h"

namespace orvf {

namespace {
const std::string kFlagOn = "1";
const std::string kCooperationOff = "0";
}  // namespace

XmlDataGeneral::XmlDataGeneral() = default;

XmlDataGeneral::~XmlDataGeneral() = default;

std::unique_ptr<XmlDataGeneral> XmlDataGeneral::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlGeneral) return nullptr;

    std::unique_ptr<XmlDataGeneral> general(new XmlDataGeneral);
    for (const auto& child : *node->children_) {
        if (!child) continue;
        const std::string& name = child->name_;
        const std::string& text = child->value_;

        if (name == kXmlGeneralLoggerIp) {
            general->logger_ip_ = text;
        } else if (name == kXmlGeneralLoggerDefaultGw) {
            general->logger_default_gw_ = text;
        } else if (name == kXmlGeneralServerUrl) {
            general->server_url_ = text;
        } else if (name == kXmlGeneralCloudCooperation) {
            // This flag is on unless the text is exactly "0", so an empty text also turns it on.
            // The other flags work the opposite way and are on only for exactly "1".
            general->cloud_cooperation_ = text != kCooperationOff;
        } else if (name == kXmlGeneralSystem) {
            general->system_ = std::make_shared<const XmlDataGeneralSystem>(*child);
        } else if (name == kXmlGeneralSelfConsumptionControl) {
            general->self_consumption_control_ = std::make_shared<const XmlDataGeneralSelfConsumptionControl>(*child);
        } else if (name == kXmlGeneralPurchaseMeterControl) {
            general->purchase_meter_control_ = std::make_shared<const XmlDataGeneralPurchaseMeterControl>(*child);
        } else if (name == kXmlEchonetInfoEchonetDeviceInfo) {
            general->echonet_device_info_ = std::make_shared<const XmlDataGeneralEchonetDeviceInfo>(*child);
        } else if (name == kXmlGeneralPvStartupDate) {
            general->pv_startup_date_ = text;
        } else if (name == kXmlGeneralOutputControlPlantId) {
            general->output_control_plant_id_ = text;
            // The name is recorded even when the text is empty, so presence can be told apart from
            // an empty value.
            general->output_control_elements_.push_back(name);
        } else if (name == kXmlGeneralOutputScheduleInformationServerUrl) {
            general->output_schedule_information_server_url_ = text;
            general->output_control_elements_.push_back(name);
        } else if (name == kXmlGeneralOutputControlStandAlone) {
            // With the text "0" the flag is false, yet HasOutputControlElement still returns true
            // for this name.
            general->output_control_stand_alone_ = text == kFlagOn;
            general->output_control_elements_.push_back(name);
        } else if (name == kXmlGeneralFacilityCertifiedCapacity) {
            // The capacity is stored without recording its name, so HasOutputControlElement
            // returns false for it even when the element is there.
            general->facility_certified_capacity_ = text;
        } else if (name == kXmlGeneralElectricitySalesType) {
            general->electricity_sales_type_ = text == kFlagOn;
            general->output_control_elements_.push_back(name);
        } else if (name == kXmlGeneralOutputControlElectricityMeter) {
            general->output_control_electricity_meter_ = text;
            general->output_control_elements_.push_back(name);
        } else if (name == kXmlGeneralErrorValidTime) {
            // Entries are appended, so a repeated element adds to the list, while a repeated plain
            // element overwrites the earlier value.
            AppendValidTimes(*child, general->error_valid_time_);
        } else if (name == kXmlGeneralMeasurementValidTime) {
            AppendValidTimes(*child, general->measurement_valid_time_);
        } else if (name == kXmlGeneralUseMqtt) {
            general->use_mqtt_ = text == kFlagOn;
        }
    }
    return general;
}

// The name must match the element name exactly. A repeated element is recorded twice, which does
// not change the answer.
bool XmlDataGeneral::HasOutputControlElement(const std::string& name) const {
    return std::find(output_control_elements_.begin(), output_control_elements_.end(), name) !=
           output_control_elements_.end();
}

void XmlDataGeneral::AppendValidTimes(const XmlNode& list, ValidTimeList& entries) {
    for (const auto& child : *list.children_) {
        std::unique_ptr<XmlDataGeneralValidTime> entry = XmlDataGeneralValidTime::Parse(child.get());
        // A child that the entry parser refuses gives null and is left out, so the list holds no
        // null entries and keeps document order.
        if (entry) entries.push_back(std::move(entry));
    }
}

}  // namespace orvf
