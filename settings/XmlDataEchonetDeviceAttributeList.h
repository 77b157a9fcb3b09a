#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class XmlNode;

// One ECHONET Lite device of the device list (elements "ecoCuteDevice",
// "storageBatteryDevice", "smartMeterDevice"). Never indexed as an RS-485
// device.
class XmlDataEchonetDeviceAttributeList {
public:
    virtual ~XmlDataEchonetDeviceAttributeList();

    // Empty for a null node or one not named device_element_name.
    static std::unique_ptr<XmlDataEchonetDeviceAttributeList> Parse(const XmlNode* node,
                                                                    const std::string& device_element_name);

    const std::string& GetDeviceName() const { return device_name_; }
    const std::string& GetModel() const { return model_; }
    std::int32_t GetReplace() const { return replace_; }
    std::int32_t GetEnableSummary() const { return enable_summary_; }
    std::int32_t GetCommunicationAddress() const { return communication_address_; }
    const std::string& GetSerialNumber() const { return serial_number_; }

protected:
    XmlDataEchonetDeviceAttributeList();

    void ReadEchonetAttributes(const XmlNode& node);
    // Takes the child when it is one of the ECHONET device children (an empty
    // text leaves the member); false for any other child.
    bool ReadEchonetChild(const XmlNode& child);

private:
    std::string device_name_;
    std::string model_;
    std::int32_t replace_ = 0;
    std::int32_t enable_summary_ = 0;
    std::int32_t communication_address_ = 0;
    std::string serial_number_;
};

}  // namespace orvf
