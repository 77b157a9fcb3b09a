#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvf {

class LoggingInfoDevice;
class XmlDataChannel;

// The description of one polled RS-485 or LAN channel: number, baud-rate
// code, cycle interval and the devices to log.
// Stand-in: the least its callers need until the real class replaces it.
// Every address entry becomes a device (no definition is loaded).
class LoggingInfoChannel {
public:
    using DeviceList = std::vector<std::shared_ptr<LoggingInfoDevice>>;

    // The ECHONET Lite channel.
    static constexpr std::int32_t kEchonetChannelNumber = 4;

    LoggingInfoChannel(std::int32_t channel_number, std::int32_t baud_rate, std::int32_t interval_ms,
                       DeviceList devices);
    virtual ~LoggingInfoChannel();
    LoggingInfoChannel(const LoggingInfoChannel&) = delete;
    LoggingInfoChannel& operator=(const LoggingInfoChannel&) = delete;

    // The description of a settings channel; empty for the ECHONET Lite
    // channel 4 and for a channel without a device to log.
    static std::unique_ptr<LoggingInfoChannel> Create(const XmlDataChannel& channel);

    std::int32_t GetChannelNumber() const { return channel_number_; }
    std::int32_t GetBaudRate() const { return baud_rate_; }
    std::int32_t GetInterval() const { return interval_; }
    const DeviceList& GetDevices() const { return devices_; }

private:
    std::int32_t channel_number_;
    std::int32_t baud_rate_;
    std::int32_t interval_;
    DeviceList devices_;
};

}  // namespace orvf
