#include "rs485/RS485DeviceSetPortParamsUtility.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "rs485/LoggingInfoDevice.h"

namespace orvf {

namespace {

// Serial port entry.
constexpr std::size_t kPortAddress = 0;
constexpr std::size_t kPortLine = 1;
constexpr std::size_t kPortTimeout = 2;
constexpr std::size_t kPortDelimiterType = 4;
constexpr std::size_t kPortDelimiterBytes = 5;
constexpr std::size_t kPortInterval = 6;
// LAN entry.
constexpr std::size_t kLanAddress = 0;
constexpr std::size_t kLanIpAddress = 1;
constexpr std::size_t kLanIpAddressBytes = 18;  // 17 of text and NUL, then one zero byte
constexpr std::size_t kLanPort = 19;
constexpr std::size_t kLanUnitId = 23;
constexpr std::size_t kLanTimeout = 27;

// An interval unit of 0 counts in steps of 50 ms; the entry counts in 4 ms
// and holds at most 255 of them.
constexpr std::int64_t kIntervalStepMs = 50;
constexpr std::int64_t kEntryIntervalMs = 4;
constexpr std::int64_t kMaxEntryInterval = 255;

void PutLittleEndian(std::uint8_t* at, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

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
    entry[kPortAddress] = static_cast<std::uint8_t>(device.GetAddress());
    entry[kPortLine] = LineSettings(device);
    PutLittleEndian(entry + kPortTimeout, device.GetTimeout(), 2);
    entry[kPortDelimiterType] = device.GetDelimiterType();
    entry[kPortDelimiterBytes] = device.GetDelimiterBytes();
    entry[kPortInterval] = EntryInterval(device);
}

void RS485DeviceSetPortParamsUtility::SetLanParams(std::uint8_t* entry, const LoggingInfoDevice& device) {
    if (entry == nullptr) return;
    entry[kLanAddress] = static_cast<std::uint8_t>(device.GetAddress());
    // Cleared first: bytes a longer text does not fill must be zero however
    // the buffer was used before.
    std::memset(entry + kLanIpAddress, 0, kLanIpAddressBytes);
    const std::string& ip_address = device.GetIpAddress();
    if (ip_address.size() <= kMaxIpAddressLength) {
        std::memcpy(entry + kLanIpAddress, ip_address.data(), ip_address.size());
    }
    PutLittleEndian(entry + kLanPort, static_cast<std::uint32_t>(device.GetPort()), 4);
    PutLittleEndian(entry + kLanUnitId, static_cast<std::uint32_t>(device.GetUnitId()), 4);
    PutLittleEndian(entry + kLanTimeout, device.GetTimeout(), 2);
}

}  // namespace orvf
