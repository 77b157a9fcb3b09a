/*
 * Builds channel descriptions from two sources: a settings channel, or the parameters and device
 * definition of a command. Create and CreatePcsOnly share CreateWith and differ only in the
 * function that builds each device, while CreateForDevice makes a channel with a single device.
 * These builders return null rather than a channel without devices. The members are const, so a
 * description does not change once built.
 */
#include "rs485/LoggingInfoChannel.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "devicedef/DefaultParams.h"
#include "devicedef/DeviceOperation.h"
#include "foundation/StringUtil.h"
#include "rs485/LoggingInfoDevice.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelAddress.h"

namespace orvf {

namespace {

const std::string kParamChannelNumber = "ChannelNumber";
const std::string kParam485Address = "485Address";
const std::string kParamModbusAddress = "ModbusAddress";
// Highest code of the serial table below (38400 bit/s); GetChannelType takes codes above it as
// LAN.
constexpr std::int32_t kMaxSerialBaudCode = 5;

// A missing name and an empty value look the same to the caller.
std::string ParameterOf(const LoggingInfoChannel::ParameterMap& parameters, const std::string& name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// The baud-rate code of a definition's BaudRate text; 9600 bit/s for any
// rate the serial port has no code for.
std::int32_t BaudCodeOf(const std::string& text) {
    // 9600 is absent because it takes the same fallback as an unknown text. The match is exact
    // after trimming: " 19200 " gives 4, but "19200bps" gives 3.
    static const std::pair<const char*, std::int32_t> kCodes[] = {
        {"1200", 0}, {"2400", 1}, {"4800", 2}, {"19200", 4}, {"38400", 5},
    };
    const std::string trimmed = StringUtil::Trim(text);
    for (const auto& code : kCodes) {
        if (trimmed == code.first) return code.second;
    }
    return LoggingInfoChannel::kBaudCode9600;
}

}  // namespace

// Stores the values as given; the limits on the interval are applied in CreateWith, not here.
LoggingInfoChannel::LoggingInfoChannel(std::int32_t channel_number, std::int32_t baud_rate, std::int32_t interval_ms,
                                       const std::string& subnet, DeviceList devices)
    : channel_number_(channel_number),
      baud_rate_(baud_rate),
      interval_(interval_ms),
      subnet_(subnet),
      devices_(std::move(devices)) {}

LoggingInfoChannel::~LoggingInfoChannel() = default;

std::int32_t LoggingInfoChannel::GetChannelType() const {
    // Negative codes count as LAN too, not only those above 5.
    return baud_rate_ >= 0 && baud_rate_ <= kMaxSerialBaudCode ? kChannelTypeSerial : kChannelTypeLan;
}

std::unique_ptr<LoggingInfoChannel> LoggingInfoChannel::Create(const XmlDataChannel& channel) {
    return CreateWith(channel, &LoggingInfoDevice::Create);
}

std::unique_ptr<LoggingInfoChannel> LoggingInfoChannel::CreatePcsOnly(const XmlDataChannel& channel) {
    return CreateWith(channel, &LoggingInfoDevice::CreatePcsOnly);
}

std::unique_ptr<LoggingInfoChannel> LoggingInfoChannel::CreateWith(const XmlDataChannel& channel,
                                                                   DeviceBuilder build) {
    // Tested before the loop, so no device is built for a channel that is refused anyway.
    if (channel.GetNo() == kEchonetChannelNumber) return nullptr;
    DeviceList devices;
    for (const auto& address : channel.GetAddressList()) {
        if (!address) continue;
        // A null from the builder drops that address only; the others keep their order.
        if (std::shared_ptr<LoggingInfoDevice> device = build(channel, *address)) devices.push_back(std::move(device));
    }
    if (devices.empty()) return nullptr;
    // The settings do not bound the interval: seconds that do not fit in
    // milliseconds are cut to the longest interval there is, and a negative
    // one, which no cycle can wait, to none.
    const std::int64_t interval_ms = std::clamp<std::int64_t>(std::int64_t{channel.GetReceptionInterval()} * 1000, 0,
                                                              std::numeric_limits<std::int32_t>::max());
    // The cast loses nothing after the clamp: 3000000 seconds make 3000000000 ms in 64 bits, which
    // is cut to 2147483647.
    return std::make_unique<LoggingInfoChannel>(channel.GetNo(), channel.GetBaudRate(),
                                                static_cast<std::int32_t>(interval_ms),
                                                channel.GetIpAddressSubnetAddress(), std::move(devices));
}

std::unique_ptr<LoggingInfoChannel> LoggingInfoChannel::CreateForDevice(
    const ParameterMap& parameters, std::shared_ptr<DeviceOperation> device_operation) {
    // Both are checked first because the baud rate below is read through the default parameters.
    if (!device_operation || device_operation->GetDefaultParams() == nullptr) return nullptr;
    const std::string channel_text = ParameterOf(parameters, kParamChannelNumber);
    const std::int32_t channel_number = StringUtil::ToInt(StringUtil::Trim(channel_text));
    // Read before the definition is moved into the device below; after that move device_operation
    // is empty.
    const std::int32_t baud_rate = BaudCodeOf(device_operation->GetDefaultParams()->baud_rate_);
    // The device gets the channel text as it came, while the channel itself uses the trimmed and
    // converted number.
    std::shared_ptr<LoggingInfoDevice> device =
        LoggingInfoDevice::CreateForCommand(channel_text, ParameterOf(parameters, kParam485Address),
                                            ParameterOf(parameters, kParamModbusAddress), std::move(device_operation));
    if (!device) return nullptr;
    // The subnet stays empty and the interval is the fixed command interval, as the parameters
    // supply neither.
    return std::make_unique<LoggingInfoChannel>(channel_number, baud_rate, kCommandIntervalMs, std::string(),
                                                DeviceList{std::move(device)});
}

}  // namespace orvf
