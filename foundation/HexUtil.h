#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// Hexadecimal texts (two digits per byte) to bytes.
class HexUtil {
public:
    virtual ~HexUtil() = default;

    // Half the text's length, rounded down (saturating at the 32-bit maximum).
    static std::int32_t GetByteLength(const std::string& hexText);

    // Writes one byte per pair of characters into buffer. 0 on success; -1 when
    // capacity is below GetByteLength (nothing written); -2 at the first pair
    // that is not exactly two hexadecimal digits (no sign, blank or "0x"; the
    // bytes before it stay written). An odd last character is ignored. A null
    // buffer counts as capacity 0.
    static std::int32_t HexToBytes(const std::string& hexText, unsigned char* buffer, std::uint32_t capacity);
};

}  // namespace orvf
