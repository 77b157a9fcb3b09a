#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "settings/XmlDataRs485Parameters.h"

namespace orvf {

class XmlNode;

// One electricity meter of the device list (element "electricityMeter").
class XmlDataElectricityMeterAttributeList {
public:
    // A meter that stands in for a PCS: its RS-485 line parameters and the
    // ratings of the PCS it replaces (element "alternatePcsSettings").
    class AlternatePcsSettings : public XmlDataRs485Parameters {
    public:
        explicit AlternatePcsSettings(const XmlNode& node);
        ~AlternatePcsSettings() override;

        // Decimal text, at most three decimals.
        const std::string& GetRatedOutput() const { return rated_output_; }
        // Decimal text, at most three decimals.
        const std::string& GetSolarBatteryPower() const { return solar_battery_power_; }
        std::int32_t GetSelectedModuleField() const { return selected_module_field_; }

    private:
        std::string rated_output_;
        std::string solar_battery_power_;
        std::int32_t selected_module_field_ = 0;
    };

    virtual ~XmlDataElectricityMeterAttributeList();

    // Empty for a null node or one not named "electricityMeter".
    static std::unique_ptr<XmlDataElectricityMeterAttributeList> Parse(const XmlNode* node);

    const std::string& GetMeterName() const { return meter_name_; }
    std::int32_t GetUse() const { return use_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetSerial() const { return serial_; }
    // Null when the meter has no "alternatePcsSettings"; valid as long as this entry.
    const AlternatePcsSettings* GetAlternatePcsSettings() const { return alternate_pcs_settings_.get(); }

private:
    XmlDataElectricityMeterAttributeList();

    std::string meter_name_;
    std::int32_t use_ = 0;
    std::string model_;
    std::string serial_;
    std::unique_ptr<const AlternatePcsSettings> alternate_pcs_settings_;
};

}  // namespace orvf
