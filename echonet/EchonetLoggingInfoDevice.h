#pragma once
// What and how to log for one ECHONET Lite device: from its channel-4
// address record, or fixed values for the virtual PCS of a household solar
// unit. Built once per device controller and never changed.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace orvf {

class XmlDataChannel;
class XmlDataChannelAddress;

class EchonetLoggingInfoDevice {
public:
    EchonetLoggingInfoDevice() = default;
    virtual ~EchonetLoggingInfoDevice() = default;

    // Null (Debug line) when either is missing.
    static std::shared_ptr<EchonetLoggingInfoDevice> CreateFromXmlDatAddr(
        const std::shared_ptr<const XmlDataChannel>& channel, const std::shared_ptr<const XmlDataChannelAddress>& address);
    // Null when the address is missing.
    static std::shared_ptr<EchonetLoggingInfoDevice> CreateForVirtualPcs(
        const std::shared_ptr<const XmlDataChannelAddress>& address);

    std::int32_t GetAddressNo() const { return address_no_; }
    std::int32_t GetDeviceNumber() const { return device_number_; }
    const std::string& GetDeviceName() const { return device_name_; }
    const std::string& GetPhysicalId() const { return physical_id_; }
    bool IsErrorTimeEnabled() const { return error_time_enabled_; }
    std::int32_t GetErrorWaitingTime() const { return error_waiting_time_; }
    std::int32_t GetUnitId() const { return unit_id_; }
    const std::string& GetDeviceType() const { return device_type_; }
    const std::string& GetManufacturer() const { return manufacturer_; }
    const std::string& GetDeviceModel() const { return device_model_; }
    const std::string& GetDeviceSettingFile() const { return device_setting_file_; }
    const std::set<std::int32_t>& GetIgnoredEpcs() const { return ignored_epcs_; }
    const std::string& GetIdentificationNumber() const { return identification_number_; }

private:
    std::int32_t address_no_ = 0;
    std::int32_t device_number_ = 0;
    std::string device_name_;
    std::string physical_id_;
    bool error_time_enabled_ = false;
    std::int32_t error_waiting_time_ = 0;  // ms
    std::int32_t unit_id_ = 0;
    std::string device_type_;
    std::string manufacturer_;
    std::string device_model_;
    std::string device_setting_file_;  // without ".xml"
    std::set<std::int32_t> ignored_epcs_;
    std::string identification_number_;
};

}  // namespace orvf
