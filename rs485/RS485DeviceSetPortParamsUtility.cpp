#include "rs485/RS485DeviceSetPortParamsUtility.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "rs485/LoggingInfoDevice.h"

namespace orvf {

namespace {

using Layout = DeviceComProcessAccessData;

// An interval unit of 0 counts in steps of 50 ms; the entry counts in 4 ms
// and holds at most 255 of them.
constexpr std::int64_t kIntervalStepMs = 50;
constexpr std::int64_t kEntryIntervalMs = 4;
constexpr std::int64_t kMaxEntryInterval = 255;

std::uint8_t LineSettings(const LoggingInfoDevice& device) {
    std::uint8_t line = 0;
    const std::int16_t data_bits = device.GetDataBits();
    if (data_bits >= 1 && data_bits <= 3) line |= static_cast<std::uint8_t>(data_bits);
    if (device.GetStopBits() == 1) line |= 4;
    if (device.GetStopBits() == 2) line |= 8;
    if (device.GetParity() == LoggingInfoDevice::kParityEven) line |= 16;
    if (device.GetParity() == LoggingInfoDevice::kParityOdd) line |= 48;
    return line;
}

std::uint8_t EntryInterval(const LoggingInfoDevice& device) {
    std::int64_t interval = device.GetComInterval();
    if (device.GetComIntervalUnit() == 0) interval *= kIntervalStepMs;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(interval / kEntryIntervalMs, 0, kMaxEntryInterval));
}

}  // namespace

void RS485DeviceSetPortParamsUtility::SetPortParams(std::uint8_t* entry, const LoggingInfoDevice& device) {
    if (entry == nullptr) return;
    entry[Layout::kPortAddressOffset] = static_cast<std::uint8_t>(device.GetAddress());
    entry[Layout::kPortLineSettingsOffset] = LineSettings(device);
    Layout::WriteInt16(entry + Layout::kPortTimeoutOffset, static_cast<std::int16_t>(device.GetTimeout()));
    entry[Layout::kPortDelimiterTypeOffset] = device.GetDelimiterType();
    entry[Layout::kPortAfterDelimiterOffset] = device.GetDelimiterBytes();
    entry[Layout::kPortIntervalOffset] = EntryInterval(device);
}

void RS485DeviceSetPortParamsUtility::SetLanParams(std::uint8_t* entry, const LoggingInfoDevice& device) {
    if (entry == nullptr) return;
    entry[Layout::kLanAddressOffset] = static_cast<std::uint8_t>(device.GetAddress());
    // The text, its NUL and the zero byte after them are cleared first: bytes
    // a shorter or refused text does not fill must be zero however the
    // buffer was used before.
    std::memset(entry + Layout::kLanIpAddressOffset, 0, Layout::kLanTcpPortOffset - Layout::kLanIpAddressOffset);
    const std::string& ip_address = device.GetIpAddress();
    if (ip_address.size() <= kMaxIpAddressLength) {
        std::memcpy(entry + Layout::kLanIpAddressOffset, ip_address.data(), ip_address.size());
    }
    Layout::WriteInt32(entry + Layout::kLanTcpPortOffset, device.GetPort());
    Layout::WriteInt32(entry + Layout::kLanUnitIdOffset, device.GetUnitId());
    Layout::WriteInt16(entry + Layout::kLanTimeoutOffset, static_cast<std::int16_t>(device.GetTimeout()));
}

}  // namespace orvf
