#pragma once

#include <cstddef>
#include <cstdint>

namespace orvf {

class LoggingInfoDevice;

// Writes a device's entry of the communication daemon's request buffer: the
// 7-byte port entry of a serial channel and the 29-byte entry of a LAN
// channel. Multi-byte numbers are little-endian and land on any offset.
class RS485DeviceSetPortParamsUtility {
public:
    static constexpr std::size_t kPortEntrySize = 7;
    static constexpr std::size_t kLanEntrySize = 29;
    // Longest IP text the LAN entry holds (its 17 bytes keep the NUL).
    static constexpr std::size_t kMaxIpAddressLength = 16;

    virtual ~RS485DeviceSetPortParamsUtility() = default;

    // The kPortEntrySize bytes at entry; nothing for a null entry.
    static void SetPortParams(std::uint8_t* entry, const LoggingInfoDevice& device);
    // The kLanEntrySize bytes at entry; nothing for a null entry. An IP text
    // longer than kMaxIpAddressLength is not written: its bytes stay zero.
    static void SetLanParams(std::uint8_t* entry, const LoggingInfoDevice& device);
};

}  // namespace orvf
