/*
 * Turns pairs of hexadecimal digits into bytes, checking the room for the whole text before the
 * first write.
 */
#include "foundation/HexUtil.h"

#include <limits>

namespace orvf {

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::int32_t HexUtil::GetByteLength(const std::string& hexText) {
    const std::size_t bytes = hexText.size() / 2;
    constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    // Clamped before the cast, as a larger count would not fit the signed result.
    return static_cast<std::int32_t>(bytes > kMax ? kMax : bytes);
}

std::int32_t HexUtil::HexToBytes(const std::string& hexText, unsigned char* buffer, std::uint32_t capacity) {
    const std::size_t count = hexText.size() / 2;
    if (static_cast<std::size_t>(capacity) < count) return -1;
    // An empty or one-character text needs no buffer, so null passes with it.
    if (count > 0 && buffer == nullptr) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        const int high = HexDigitValue(hexText[2 * i]);
        const int low = HexDigitValue(hexText[2 * i + 1]);
        if (high < 0 || low < 0) return -2;
        // The pair "4a" gives 4 and 10, so the byte is 4 * 16 + 10 = 74.
        buffer[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return 0;
}

}  // namespace orvf
