#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "settings/XmlDataRs485Parameters.h"

namespace orvf {

class XmlNode;

// One weather sensor of the device list (element "weatherSensor"); always
// carries RS-485 line parameters (all 0 when the elements are absent).
class XmlDataWeatherSensorAttributeList : public XmlDataRs485Parameters {
public:
    ~XmlDataWeatherSensorAttributeList() override;

    // Empty for a null node or one not named "weatherSensor".
    static std::unique_ptr<XmlDataWeatherSensorAttributeList> Parse(const XmlNode* node);

    const std::string& GetSensorName() const { return sensor_name_; }
    std::int32_t GetType() const { return type_; }
    const std::string& GetSerial() const { return serial_; }
    std::int32_t GetModuleField() const { return module_field_; }
    double GetSensitivityCoefficient() const { return sensitivity_coefficient_; }

private:
    XmlDataWeatherSensorAttributeList();

    std::string sensor_name_;
    std::int32_t type_ = 0;
    std::string serial_;
    std::int32_t module_field_ = 0;
    double sensitivity_coefficient_ = 0.0;
};

}  // namespace orvf
