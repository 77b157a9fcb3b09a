/*
 * Sorts the children of the device list node by element name and hands each to the parser for its
 * kind, keeping one parsed list per kind. Once all children are read, the lists whose devices
 * carry RS-485 line parameters write them into one shared index. Lookups by key then read only
 * that index, not the lists.
 */
#include "settings/XmlDataDeviceList.h"

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

// A small plant has a handful of RS-485 devices.
constexpr std::size_t kIndexBuckets = 10;

}  // namespace

// The count is only a starting size; the map still grows when more devices are added.
XmlDataDeviceList::XmlDataDeviceList() : device_info_index_(kIndexBuckets) {}

XmlDataDeviceList::~XmlDataDeviceList() = default;

std::unique_ptr<XmlDataDeviceList> XmlDataDeviceList::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlDeviceList) return nullptr;
    std::unique_ptr<XmlDataDeviceList> list(new XmlDataDeviceList());
    if (node->children_) {
        for (const auto& owned : *node->children_) {
            const XmlNode* child = owned.get();
            const std::string& name = child->name_;
            if (name == kXmlPcsPcsList) {
                list->pcs_list_ = XmlDataPcsList::Parse(child);
            } else if (name == kXmlWeatherSensorWeatherSensorList) {
                list->weather_sensor_list_ = XmlDataWeatherSensorList::Parse(child);
            } else if (name == kXmlMeterElectricityMeterList) {
                list->electricity_meter_list_ = XmlDataElectricityMeterList::Parse(child);
            } else if (name == kXmlPulseMeterPulseElectricityMeterList) {
                list->pulse_electricity_meter_list_ = XmlDataPulseElectricityMeterList::Parse(child);
            } else if (name == kXmlEchonetListHouseHoldSolarPowerGenerationDeviceList) {
                list->house_hold_solar_power_generation_device_list_ =
                    XmlDataHouseHoldSolarPowerGenerationList::Parse(child);
            } else if (name == kXmlEchonetListEcoCuteDeviceList) {
                // One class serves three ECHONET lists, so the element name goes along to tell the
                // parser which device element to accept.
                list->eco_cute_device_list_ = XmlDataEchonetDeviceList::Parse(child, name);
            } else if (name == kXmlEchonetListStorageBatteryDeviceList) {
                list->storage_battery_device_list_ = XmlDataEchonetDeviceList::Parse(child, name);
            } else if (name == kXmlEchonetListSmartMeterDeviceList) {
                list->smart_meter_device_list_ = XmlDataEchonetDeviceList::Parse(child, name);
            }
        }
    }
    // This has to follow the loop, because the index is filled from the list members that the loop
    // sets. A node without children ends up with null lists and an empty index.
    list->BuildDeviceInfoIndex();
    return list;
}

std::shared_ptr<const XmlDataDeviceInfo> XmlDataDeviceList::GetDeviceInfo(const std::string& key) const {
    const auto found = device_info_index_.find(key);
    if (found == device_info_index_.end()) return nullptr;
    return found->second;
}

// Each list overwrites keys that are already present, so the call order sets precedence: if a PCS
// and a pulse meter both have key "0105", the pulse meter's parameters remain.
void XmlDataDeviceList::BuildDeviceInfoIndex() {
    device_info_index_.clear();
    if (pcs_list_) pcs_list_->AddDeviceInfos(device_info_index_);
    if (weather_sensor_list_) weather_sensor_list_->AddDeviceInfos(device_info_index_);
    if (electricity_meter_list_) electricity_meter_list_->AddDeviceInfos(device_info_index_);
    if (pulse_electricity_meter_list_) pulse_electricity_meter_list_->AddDeviceInfos(device_info_index_);
}

}  // namespace orvf
