#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rs485/DeviceComProcessAccessData.h"

namespace orvf {

class DeviceOperation;
class LoggingInfoDevice;
class XmlDataChannel;
class XmlDataChannelAddress;

// The immutable description of one polled RS-485 or LAN channel: number,
// baud-rate code (which also tells serial from LAN), cycle interval, the
// subnet text of its LAN devices and its devices in address-list order.
// Built when logging starts and for one-shot commands; the channel
// controller takes it over and only reads it.
class LoggingInfoChannel {
public:
    using DeviceList = std::vector<std::shared_ptr<LoggingInfoDevice>>;
    using ParameterMap = std::map<std::string, std::string>;

    // The ECHONET Lite channel, which is not polled here.
    static constexpr std::int32_t kEchonetChannelNumber = 4;
    // Channel types of the daemon's request buffer.
    // The channel types of the communication daemon's request buffer.
    static constexpr std::int32_t kChannelTypeSerial = DeviceComProcessAccessData::kChannelTypeSerial;
    static constexpr std::int32_t kChannelTypeLan = DeviceComProcessAccessData::kChannelTypeLan;
    // Baud-rate code 3: 9600 bit/s.
    static constexpr std::int32_t kBaudCode9600 = 3;
    // One-shot command channels run one cycle a second.
    static constexpr std::int32_t kCommandIntervalMs = 1000;

    LoggingInfoChannel(std::int32_t channel_number, std::int32_t baud_rate, std::int32_t interval_ms,
                       const std::string& subnet, DeviceList devices);
    virtual ~LoggingInfoChannel();
    LoggingInfoChannel(const LoggingInfoChannel&) = delete;
    LoggingInfoChannel& operator=(const LoggingInfoChannel&) = delete;

    // The description of a settings channel; empty for the ECHONET Lite
    // channel 4 and for a channel none of whose devices is kept.
    static std::unique_ptr<LoggingInfoChannel> Create(const XmlDataChannel& channel);
    // The same with the PCSs of the channel only.
    static std::unique_ptr<LoggingInfoChannel> CreatePcsOnly(const XmlDataChannel& channel);
    // A channel of the one device a command names ("ChannelNumber",
    // "485Address", "ModbusAddress") with its baud rate from the definition;
    // empty without a definition, without its DefaultParams, or when the
    // device is refused.
    static std::unique_ptr<LoggingInfoChannel> CreateForDevice(const ParameterMap& parameters,
                                                               std::shared_ptr<DeviceOperation> device_operation);

    std::int32_t GetChannelNumber() const { return channel_number_; }
    // 0 to 5 serial codes, 254 or 255 LAN.
    std::int32_t GetBaudRate() const { return baud_rate_; }
    // Milliseconds.
    std::int32_t GetInterval() const { return interval_; }
    // Empty for serial and one-shot channels.
    const std::string& GetSubnet() const { return subnet_; }
    const DeviceList& GetDevices() const { return devices_; }
    // kChannelTypeSerial for the codes 0 to 5, kChannelTypeLan for any other.
    std::int32_t GetChannelType() const;

private:
    using DeviceBuilder = std::shared_ptr<LoggingInfoDevice> (*)(const XmlDataChannel&,
                                                                 const XmlDataChannelAddress&);

    static std::unique_ptr<LoggingInfoChannel> CreateWith(const XmlDataChannel& channel, DeviceBuilder build);

    const std::int32_t channel_number_;
    const std::int32_t baud_rate_;
    const std::int32_t interval_;
    const std::string subnet_;
    const DeviceList devices_;
};

}  // namespace orvf
