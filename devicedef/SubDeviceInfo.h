#pragma once

#include <string>

namespace orvf {

// One lggrdev:SubDeviceInfo: its "DeviceNo" and its lggrdev:DeviceType text.
class SubDeviceInfo {
public:
    SubDeviceInfo(const std::string& device_no, const std::string& device_type);
    virtual ~SubDeviceInfo();

    const std::string& GetDeviceNo() const;
    const std::string& GetDeviceType() const;

private:
    std::string device_no_;
    std::string device_type_;
};

}  // namespace orvf
