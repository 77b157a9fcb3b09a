#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace orvf {

class DeviceOperation;
class XmlDataChannel;
class XmlDataChannelAddress;

// The fixed description of one RS-485 or LAN device that a channel polls:
// addresses, the line settings and time-outs of the daemon's port entry, the
// LAN address and port, the error and measurement settings, and the loaded
// device definition. Built once, from the plant settings or for a one-shot
// command, and only read afterwards (by the device controller and the port
// entry writers), so it needs no lock.
//
// A built description always holds a definition with a logging list: a
// device that could not be polled is refused when it is described, with an
// Error line that names it, instead of failing later on a channel thread.
class LoggingInfoDevice {
public:
    // Line-setting codes as the daemon's port entry expects them.
    static constexpr std::int16_t kParityEven = 0;
    static constexpr std::int16_t kParityOdd = 1;
    static constexpr std::int16_t kParityNone = 255;
    // Emergency-stop modes a definition names.
    static constexpr std::int32_t kEmergencyStopNone = 0;
    static constexpr std::int32_t kEmergencyStopCpu = 1;
    static constexpr std::int32_t kEmergencyStopContact = 2;
    // Baud-rate codes of a LAN channel and the TCP port each stands for.
    static constexpr std::int32_t kBaudCodeModbusTcp = 255;
    static constexpr std::int32_t kBaudCodeLanAlternate = 254;
    static constexpr std::int32_t kPortModbusTcp = 502;
    static constexpr std::int32_t kPortLanAlternate = 16001;
    // A one-shot command reports nothing within its short life.
    static constexpr std::int32_t kCommandErrorWaitingTime = 1000000;
    static constexpr std::int32_t kCommandTimeout = 500;

    virtual ~LoggingInfoDevice();
    LoggingInfoDevice(const LoggingInfoDevice&) = delete;
    LoggingInfoDevice& operator=(const LoggingInfoDevice&) = delete;

    // The device of an address entry of a settings channel; empty when the
    // entry is not enabled for communication or the device is refused.
    static std::shared_ptr<LoggingInfoDevice> Create(const XmlDataChannel& channel,
                                                     const XmlDataChannelAddress& address);
    // Create for an entry of type "PCS"; empty for any other.
    static std::shared_ptr<LoggingInfoDevice> CreatePcsOnly(const XmlDataChannel& channel,
                                                            const XmlDataChannelAddress& address);
    // The device of a one-shot command: the texts of the command and the
    // line settings of the definition's DefaultParams; it holds a handle of
    // its own device key on the definition's model. Empty without a
    // definition or for an address outside 1 to 31.
    static std::shared_ptr<LoggingInfoDevice> CreateForCommand(const std::string& channel_number,
                                                               const std::string& address,
                                                               const std::string& modbus_address,
                                                               std::shared_ptr<DeviceOperation> device_operation);

    // The RS-485 address (1 to 31): the device's entry, command slot and
    // result slot.
    std::int32_t GetAddress() const { return address_; }
    std::int32_t GetModbusAddress() const { return modbus_address_; }
    std::int32_t GetDeviceNumber() const { return device_number_; }
    // Milliseconds.
    std::int32_t GetErrorWaitingTime() const { return error_waiting_time_; }
    const std::string& GetDeviceName() const { return device_name_; }
    // "%02d%02d" of channel number and address.
    const std::string& GetDeviceKey() const { return device_key_; }
    // 0 to 3 for 5 to 8 data bits.
    std::int16_t GetDataBits() const { return data_bits_; }
    // 0 one, 1 one and a half, 2 two.
    std::int16_t GetStopBits() const { return stop_bits_; }
    // kParityEven, kParityOdd or kParityNone.
    std::int16_t GetParity() const { return parity_; }
    // Milliseconds.
    std::uint16_t GetTimeout() const { return timeout_; }
    std::uint8_t GetDelimiterType() const { return delimiter_type_; }
    std::uint8_t GetDelimiterBytes() const { return delimiter_bytes_; }
    std::int32_t GetChannelNumber() const { return channel_number_; }
    std::int32_t GetComInterval() const { return com_interval_; }
    // 0: the interval counts in steps of 50 ms.
    std::int32_t GetComIntervalUnit() const { return com_interval_unit_; }
    std::int32_t GetEmergencyStopMode() const { return emergency_stop_mode_; }
    // Empty for a serial device.
    const std::string& GetIpAddress() const { return ip_address_; }
    // 0 for a serial device.
    std::int32_t GetPort() const { return port_; }
    std::int32_t GetUnitId() const { return unit_id_; }
    bool IsSelfConsumptionPcs() const { return self_consumption_pcs_; }
    bool IsComEnabled() const { return com_enabled_; }
    std::shared_ptr<DeviceOperation> GetDeviceOperation() const { return device_operation_; }
    const std::set<std::int32_t>& GetIgnoredAddresses() const { return ignored_addresses_; }
    bool IsMeasurementTimeCheck() const { return measurement_time_check_; }
    bool IsErrorTimeCheck() const { return error_time_check_; }

    // Whether values of the register address are not taken.
    bool IsIgnoredMeasurement(std::int32_t address) const;

private:
    LoggingInfoDevice();

    std::int32_t address_ = 0;
    std::int32_t modbus_address_ = 0;
    std::int32_t device_number_ = 0;
    std::int32_t error_waiting_time_ = 0;
    std::string device_name_;
    std::string device_key_;
    std::int16_t data_bits_ = 0;
    std::int16_t stop_bits_ = 0;
    std::int16_t parity_ = 0;
    std::uint16_t timeout_ = 0;
    std::uint8_t delimiter_type_ = 0;
    std::uint8_t delimiter_bytes_ = 0;
    std::int32_t channel_number_ = 0;
    std::int32_t com_interval_ = 0;
    std::int32_t com_interval_unit_ = 0;
    std::int32_t emergency_stop_mode_ = kEmergencyStopNone;
    std::string ip_address_;
    std::int32_t port_ = 0;
    std::int32_t unit_id_ = 0;
    bool self_consumption_pcs_ = true;
    bool com_enabled_ = false;
    std::shared_ptr<DeviceOperation> device_operation_;
    std::set<std::int32_t> ignored_addresses_;
    bool measurement_time_check_ = false;
    bool error_time_check_ = false;
};

}  // namespace orvf
