#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvf {

// Text helpers used by every subsystem.
//
// The number conversions report failure through an optional out flag: on
// failure they store -1 through it (when it is not null), on success they leave
// it untouched, so callers set it to 0 first. The converted value is returned
// either way: 0 when nothing could be read, the limit of the type on overflow.
// A conversion fails for an empty text, for characters left after the number
// (trailing blanks included) and for a range error. Leading white space and a
// sign are accepted.
class StringUtil {
public:
    virtual ~StringUtil() = default;

    // Automatic base: decimal, "0x" hexadecimal, leading "0" octal. Values
    // outside the signed 32-bit range fail and give the nearer 32-bit limit.
    static std::int32_t ToInt(const std::string& text, std::int32_t* error = nullptr);
    // Same with an explicit base (2 to 36, or 0 for automatic); another base fails.
    static std::int32_t ToIntWithBase(const std::string& text, std::int32_t* error, std::int32_t base);
    // Base 16; an optional "0x" or "0X" prefix is accepted.
    static std::int32_t HexToInt(const std::string& text, std::int32_t* error = nullptr);
    // Automatic base, full signed 64-bit range.
    static std::int64_t ToInt64(const std::string& text, std::int32_t* error = nullptr);
    // Decimal floating point as strtod reads it; an overflow gives strtod's
    // HUGE_VAL (signed), an underflow its tiny or zero value, both failing.
    static double ToDouble(const std::string& text, std::int32_t* error = nullptr);

    // Byte count of a size text: a number with an optional unit "B", "KB",
    // "MB" or "GB" (letters in either case), e.g. "500KB" -> 512000, read in
    // 64 bits ("3000MB" is 3145728000). An empty or unreadable text, or a
    // result that is not positive or does not fit a signed 64-bit integer,
    // gives defaultValue.
    static std::int64_t ToSizeWithUnit(const std::string& text, std::int64_t defaultValue);

    // Decodes the first `count` characters, pairs of hexadecimal digits (high
    // half first), into the text those bytes spell. The text ends at the first
    // zero byte or at the first pair that is not two hexadecimal digits. An odd
    // or negative count, or one beyond the text's length, gives "".
    static std::string HexToText(const std::string& text, std::int32_t count);
    // The whole text decoded; an odd length gives "".
    static std::string HexToText(const std::string& text);

    // Two lower-case hexadecimal digits per byte, no separators.
    static std::string ToHexDump(const unsigned char* data, std::int32_t length);
    // Every byte as one character.
    static std::string ToCharDump(const unsigned char* data, std::int32_t length);

    static bool StartsWith(const std::string& text, const std::string& prefix);
    static bool EndsWith(const std::string& text, const std::string& suffix);
    // 0 when the texts are equal ignoring letter case, otherwise -1 or 1.
    static int CompareIgnoreCase(const std::string& left, const std::string& right);

    // The whole content of the file; "" when it cannot be opened.
    static std::string ReadFile(const std::string& path);

    // Leading and trailing white space removed.
    static std::string Trim(const std::string& text);
    // printf into a string of whatever length the arguments need (the log
    // lines of the controllers are built this way).
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // The fields as std::getline reads them one after another: "a,b,,c" gives
    // four fields, a trailing delimiter no empty last field, "" no field.
    static std::vector<std::string> Split(const std::string& text, char delimiter);

    static bool Contains(const std::vector<std::string>& texts, const std::string& text);
};

}  // namespace orvf
