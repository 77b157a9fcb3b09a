#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvf {

class XmlNode;

// One device address polled on a channel (element "address").
class XmlDataChannelAddress {
public:
    using AddressList = std::vector<std::shared_ptr<const XmlDataChannelAddress>>;

    static constexpr std::int32_t kMinNo = 1;
    static constexpr std::int32_t kMaxNo = 31;
    static constexpr std::int32_t kMinDeviceId = 1;
    static constexpr std::int32_t kMaxDeviceId = 255;
    static constexpr std::uint32_t kMaxComInterval = 31;

    virtual ~XmlDataChannelAddress();

    // Empty for a null node, one not named "address", or an address whose
    // "no" (0 when absent) lies outside 1 to 31.
    static std::unique_ptr<XmlDataChannelAddress> Parse(const XmlNode* node);

    // The address that stands for the household solar power generation
    // device with that serial number as a virtual PCS: the first of
    // addresses whose no equals the device's virtualPcsCommunicationAddress
    // in SystemSetting.xml as stored (not the model in force). Empty when
    // addresses is null, the file or the element is missing, no device has
    // the serial, or no address matches.
    static std::shared_ptr<const XmlDataChannelAddress> FindVirtualPcsAddress(const std::string& serial_number,
                                                                              const AddressList* addresses);
    // The same lookup in a given tree of the "logger" root element.
    static std::shared_ptr<const XmlDataChannelAddress> FindVirtualPcsAddress(const std::string& serial_number,
                                                                              const AddressList* addresses,
                                                                              const XmlNode* logger_root);

    std::int32_t GetNo() const { return no_; }
    const std::string& GetDeviceId() const { return device_id_; }
    const std::string& GetDeviceName() const { return device_name_; }
    std::int32_t GetEnableMeasurementTime() const { return enable_measurement_time_; }
    std::int32_t GetEnableErrorTime() const { return enable_error_time_; }
    std::int32_t GetModbusAddress() const { return modbus_address_; }
    // Seconds.
    std::int32_t GetErrorWaitingTime() const { return error_waiting_time_; }
    std::int32_t GetIpAddressHostAddress() const { return ip_address_host_address_; }
    std::int32_t GetUnitId() const { return unit_id_; }
    const std::string& GetType() const { return type_; }
    const std::string& GetSubtype() const { return subtype_; }
    const std::string& GetManufacturer() const { return manufacturer_; }
    const std::string& GetModel() const { return model_; }
    const std::string& GetModelVersion() const { return model_version_; }
    // Plain file name without ".xml"; "" when absent or refused.
    const std::string& GetDeviceSettingFile() const { return device_setting_file_; }
    std::int32_t GetDatabit() const { return databit_; }
    std::int32_t GetStopbit() const { return stopbit_; }
    std::int32_t GetParity() const { return parity_; }
    std::int32_t GetComInterval() const { return com_interval_; }
    std::int32_t GetComIntervalUnit() const { return com_interval_unit_; }
    const std::set<std::int32_t>& GetIgnoreMeasurementList() const { return ignore_measurement_list_; }
    std::int32_t GetSelfConsumptionControlEnabled() const { return self_consumption_control_enabled_; }
    std::int32_t GetComEnabled() const { return com_enabled_; }
    const std::string& GetIdentificationNumber() const { return identification_number_; }

private:
    XmlDataChannelAddress();

    void ReadChild(const XmlNode& child);

    std::int32_t no_ = 0;
    std::string device_id_;
    std::string device_name_;
    std::int32_t enable_measurement_time_ = 0;
    std::int32_t enable_error_time_ = 0;
    std::int32_t modbus_address_ = 0;
    std::int32_t error_waiting_time_ = 0;
    std::int32_t ip_address_host_address_ = 0;
    std::int32_t unit_id_ = 0;
    std::string type_;
    std::string subtype_;
    std::string manufacturer_;
    std::string model_;
    std::string model_version_;
    std::string device_setting_file_;
    std::int32_t databit_ = 0;
    std::int32_t stopbit_ = 0;
    std::int32_t parity_ = 0;
    std::int32_t com_interval_ = 0;
    std::int32_t com_interval_unit_ = 0;
    std::set<std::int32_t> ignore_measurement_list_;
    std::int32_t self_consumption_control_enabled_ = 1;
    std::int32_t com_enabled_ = 0;
    std::string identification_number_;
};

}  // namespace orvf
