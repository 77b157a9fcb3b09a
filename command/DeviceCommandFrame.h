#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvf {

// The frames the device commands hand to the communication daemon: an int16
// length (little endian) of the data and its check, the data, the check.
// Built completely before anything is sent, so a text that does not convert
// sends nothing.
class DeviceCommandFrame {
public:
    enum class Check { kNone, kCrc16Modbus, kXorBcc, kCrc16X25 };

    // Longest frame (length field included) a command slot takes.
    static const std::size_t kMaxSize;

    DeviceCommandFrame() = delete;

    // "CRC" CRC-16/MODBUS, "FCC" XOR of the bytes, "FCS" CRC-16/X-25 (exact
    // texts); any other text adds no check.
    static Check CheckOf(const std::string& kind);
    // The bytes of a text of pairs of hexadecimal digits; false (bytes
    // unspecified) for an odd count of digits or any other character.
    static bool HexToBytes(const std::string& text, std::vector<std::uint8_t>& bytes);
    // Length field, data and check (CRCs low byte first).
    static std::vector<std::uint8_t> Build(const std::vector<std::uint8_t>& data, Check check);
    // Whether the frame fits a command slot.
    static bool Fits(const std::vector<std::uint8_t>& frame);
};

}  // namespace orvf
