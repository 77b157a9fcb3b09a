#pragma once

#include <cstddef>
#include <cstdint>

#include "rs485/DeviceComProcessAccessData.h"

namespace orvf {

class LoggingInfoDevice;

// Writes a device's entry of the communication daemon's request buffer: the
// 7-byte port entry of a serial channel and the 29-byte entry of a LAN
// channel, in the buffer's own layout. Numbers land on any offset.
class RS485DeviceSetPortParamsUtility {
public:
    static constexpr std::size_t kPortEntrySize = DeviceComProcessAccessData::kSerialPortEntrySize;
    static constexpr std::size_t kLanEntrySize = DeviceComProcessAccessData::kLanEntrySize;
    // Longest IP text the LAN entry holds (its 17 bytes keep the NUL).
    static constexpr std::size_t kMaxIpAddressLength = DeviceComProcessAccessData::kLanIpAddressMaxLength;

    virtual ~RS485DeviceSetPortParamsUtility() = default;

    // The kPortEntrySize bytes at entry; nothing for a null entry.
    static void SetPortParams(std::uint8_t* entry, const LoggingInfoDevice& device);
    // The kLanEntrySize bytes at entry; nothing for a null entry. An IP text
    // longer than kMaxIpAddressLength is not written: its bytes stay zero.
    static void SetLanParams(std::uint8_t* entry, const LoggingInfoDevice& device);
};

}  // namespace orvf
