#pragma once

#include <memory>
#include <string>

#include "settings/XmlDataRs485Parameters.h"

namespace orvf {

class XmlNode;

// One pulse electricity meter of the device list (element
// "pulseElectricityMeter"); always carries RS-485 line parameters. Its
// "purchaseMeterControl" child belongs to the control settings and is not
// read here.
class XmlDataPulseElectricityMeterAttributeList : public XmlDataRs485Parameters {
public:
    ~XmlDataPulseElectricityMeterAttributeList() override;

    // Empty for a null node or one not named "pulseElectricityMeter".
    static std::unique_ptr<XmlDataPulseElectricityMeterAttributeList> Parse(const XmlNode* node);

    const std::string& GetMeterName() const { return meter_name_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetSerial() const { return serial_; }
    const std::string& GetMeterReadingDate() const { return meter_reading_date_; }

private:
    XmlDataPulseElectricityMeterAttributeList();

    std::string meter_name_;
    std::string model_;
    std::string serial_;
    std::string meter_reading_date_;
};

}  // namespace orvf
