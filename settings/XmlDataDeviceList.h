#pragma once

#include <memory>
#include <string>

#include "settings/XmlDataDeviceInfo.h"
#include "settings/XmlDataEchonetDeviceList.h"
#include "settings/XmlDataEntryList.h"

namespace orvf {

class XmlNode;

// The plant's equipment by kind (element "deviceList") and the index of the
// RS-485 line parameters by "%02d%02d" of interface and address.
class XmlDataDeviceList {
public:
    virtual ~XmlDataDeviceList();

    // Empty for a null node or one not named "deviceList". A later list
    // element of the same name replaces the earlier one.
    static std::unique_ptr<XmlDataDeviceList> Parse(const XmlNode* node);

    // Line parameters stored under the key, or empty.
    std::shared_ptr<const XmlDataDeviceInfo> GetDeviceInfo(const std::string& key) const;

    // Clears the index and fills it from the PCS, weather sensor,
    // electricity meter and pulse meter lists in this order: when devices
    // share a key, the one filled last wins.
    void BuildDeviceInfoIndex();

    // Each list is null when its element is absent.
    std::shared_ptr<const XmlDataPcsList> GetPcsList() const { return pcs_list_; }
    std::shared_ptr<const XmlDataWeatherSensorList> GetWeatherSensorList() const { return weather_sensor_list_; }
    std::shared_ptr<const XmlDataElectricityMeterList> GetElectricityMeterList() const {
        return electricity_meter_list_;
    }
    std::shared_ptr<const XmlDataPulseElectricityMeterList> GetPulseElectricityMeterList() const {
        return pulse_electricity_meter_list_;
    }
    std::shared_ptr<const XmlDataEchonetDeviceList> GetEcoCuteDeviceList() const { return eco_cute_device_list_; }
    std::shared_ptr<const XmlDataEchonetDeviceList> GetStorageBatteryDeviceList() const {
        return storage_battery_device_list_;
    }
    std::shared_ptr<const XmlDataEchonetDeviceList> GetSmartMeterDeviceList() const {
        return smart_meter_device_list_;
    }
    std::shared_ptr<const XmlDataHouseHoldSolarPowerGenerationList> GetHouseHoldSolarPowerGenerationDeviceList()
        const {
        return house_hold_solar_power_generation_device_list_;
    }
    const XmlDataDeviceInfo::Index& GetDeviceInfoIndex() const { return device_info_index_; }

private:
    XmlDataDeviceList();

    std::shared_ptr<const XmlDataPcsList> pcs_list_;
    std::shared_ptr<const XmlDataWeatherSensorList> weather_sensor_list_;
    std::shared_ptr<const XmlDataElectricityMeterList> electricity_meter_list_;
    std::shared_ptr<const XmlDataPulseElectricityMeterList> pulse_electricity_meter_list_;
    std::shared_ptr<const XmlDataEchonetDeviceList> eco_cute_device_list_;
    std::shared_ptr<const XmlDataEchonetDeviceList> storage_battery_device_list_;
    std::shared_ptr<const XmlDataEchonetDeviceList> smart_meter_device_list_;
    std::shared_ptr<const XmlDataHouseHoldSolarPowerGenerationList> house_hold_solar_power_generation_device_list_;
    XmlDataDeviceInfo::Index device_info_index_;
};

}  // namespace orvf
