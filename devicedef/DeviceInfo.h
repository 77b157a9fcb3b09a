#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvf {

class DefaultParams;
class DeviceModel;
class SubDeviceInfo;
class XmlNode;

// The lggrdev:DeviceInfo of a definition: device type, maker, models, frame
// protocol, expression, default serial parameters and sub-devices.
class DeviceInfo {
public:
    DeviceInfo();
    virtual ~DeviceInfo();

    // Null for another element.
    static std::unique_ptr<DeviceInfo> Create(const XmlNode& element);

    const std::string& GetType() const;
    const std::string& GetSubType() const;
    const std::string& GetManufacturer() const;
    const std::string& GetRS485Mode() const;
    const std::string& GetExpressionNo() const;
    const std::vector<std::shared_ptr<DeviceModel>>& GetModels() const;
    const DefaultParams* GetDefaultParams() const;
    const std::vector<std::shared_ptr<SubDeviceInfo>>& GetSubDevices() const;

private:
    std::string type_;
    std::string sub_type_;
    std::string manufacturer_;
    std::string rs485_mode_;
    std::string expression_no_;
    std::vector<std::shared_ptr<DeviceModel>> models_;
    std::unique_ptr<DefaultParams> default_params_;
    std::vector<std::shared_ptr<SubDeviceInfo>> subdevices_;
};

}  // namespace orvf
