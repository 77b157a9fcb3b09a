#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// The number texts of the field codecs: values, compare texts, bit numbers
// and masks. None throws; a text that does not convert answers false.
class VariableNumberText {
public:
    VariableNumberText() = delete;

    // Integer text with automatic base (blanks, sign, "0x" hexadecimal,
    // leading "0" octal, else decimal) within [minimum, maximum]. An empty
    // text is 0. With `whole` nothing may follow the number; without it the
    // rest is ignored and a text without a leading number is 0.
    static bool ToInteger(const std::string& text, bool whole, std::int64_t minimum, std::int64_t maximum,
                          std::int64_t* value);
    // The whole text as an unsigned 64-bit number (a leading minus wraps).
    static bool ToUnsigned64(const std::string& text, std::uint64_t* value);
    // Single-precision text; the rest after the number is ignored. Fails
    // without a number or beyond the single-precision range.
    static bool ToFloat(const std::string& text, float* value);
    // Mask text of the 16-bit types: lower-cased, hexadecimal after "0x",
    // else decimal; the leading number is taken.
    static bool ToLowerHexOrDecimal(const std::string& text, std::int64_t* value);
    // Decimal integer with "," as thousands separator (the character fields).
    static bool ToDecimal(const std::string& text, std::int32_t* value);
};

}  // namespace orvf
