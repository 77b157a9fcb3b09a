#include "rs485/LoggingInfoChannel.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "rs485/LoggingInfoDevice.h"
#include "settings/XmlDataChannel.h"

namespace orvf {

LoggingInfoChannel::LoggingInfoChannel(std::int32_t channel_number, std::int32_t baud_rate, std::int32_t interval_ms,
                                       DeviceList devices)
    : channel_number_(channel_number), baud_rate_(baud_rate), interval_(interval_ms), devices_(std::move(devices)) {}

LoggingInfoChannel::~LoggingInfoChannel() = default;

std::unique_ptr<LoggingInfoChannel> LoggingInfoChannel::Create(const XmlDataChannel& channel) {
    if (channel.GetNo() == kEchonetChannelNumber) return nullptr;
    DeviceList devices;
    for (const auto& address : channel.GetAddressList()) {
        if (!address) continue;
        if (std::shared_ptr<LoggingInfoDevice> device = LoggingInfoDevice::Create(*address)) {
            devices.push_back(std::move(device));
        }
    }
    if (devices.empty()) return nullptr;
    // The settings do not bound the interval: seconds that do not fit in
    // milliseconds are cut to the longest interval there is.
    const std::int64_t interval_ms = std::clamp<std::int64_t>(
        std::int64_t{channel.GetReceptionInterval()} * 1000, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max());
    return std::make_unique<LoggingInfoChannel>(channel.GetNo(), channel.GetBaudRate(),
                                                static_cast<std::int32_t>(interval_ms), std::move(devices));
}

}  // namespace orvf
