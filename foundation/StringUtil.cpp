/*
 * Converts between text and numbers, sizes, hex and bytes, and adds small helpers for comparing,
 * splitting, formatting and reading files. The 32-bit conversions share ToInt32, and
 * ToSizeWithUnit builds on ToInt64. Both HexToText forms check the length and then share
 * DecodeHexText. No state is kept between calls, so the results depend on the arguments alone, or
 * on the file's content for ReadFile.
 */
#include "foundation/StringUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <Poco/String.h>

namespace orvf {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Lets callers pass null when they do not care about failure. Success never writes here, so one
// flag can gather the failures of several conversions.
void SetError(std::int32_t* error) {
    if (error != nullptr) *error = -1;
}

// The whole text must be consumed: an embedded zero byte also leaves
// characters over.
bool AllConsumed(const std::string& text, const char* end) {
    return end == text.c_str() + text.size();
}

std::int32_t ToInt32(const std::string& text, std::int32_t* error, int base) {
    if (text.empty()) {
        SetError(error);
        return 0;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on failure but does not clear it on success, so a value left by an earlier
    // call would look like a range error.
    errno = 0;
    const long value = std::strtol(begin, &end, base);
    const bool failed = errno != 0 || !AllConsumed(text, end);
    // long is 64 bits wide on LP64 targets: strtol does not see a 32-bit overflow.
    const std::int64_t wide = static_cast<std::int64_t>(value);
    // "3000000000" fits a 64-bit long, so errno stays 0 and only this comparison catches it: the
    // result is 2147483647 with the flag at -1.
    if (wide > kInt32Max) {
        SetError(error);
        return static_cast<std::int32_t>(kInt32Max);
    }
    if (wide < kInt32Min) {
        SetError(error);
        return static_cast<std::int32_t>(kInt32Min);
    }
    // The digits read before the fault are still returned: "12abc" gives 12 with the flag at -1,
    // and "abc" gives 0.
    if (failed) SetError(error);
    return static_cast<std::int32_t>(value);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string DecodeHexText(const std::string& text, std::size_t count) {
    std::string result;
    // Each step takes two characters, and the i + 1 test keeps the second within count. "414200"
    // gives 0x41 and 0x42, so "AB", and then stops at the zero pair.
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        // Text decoded before a bad pair is kept, so "41zz" gives "A" rather than an empty result.
        if (high < 0 || low < 0) break;
        const int byte = (high << 4) | low;
        if (byte == 0) break;
        result.push_back(static_cast<char>(byte));
    }
    return result;
}

}  // namespace

std::int32_t StringUtil::ToInt(const std::string& text, std::int32_t* error) {
    return ToInt32(text, error, 0);
}

std::int32_t StringUtil::ToIntWithBase(const std::string& text, std::int32_t* error, std::int32_t base) {
    // Checked first because the C standard does not define strtol for other bases. Base 1 or 37
    // therefore gives 0 and sets the flag without reading the text.
    if (base != 0 && (base < 2 || base > 36)) {
        SetError(error);
        return 0;
    }
    return ToInt32(text, error, base);
}

std::int32_t StringUtil::HexToInt(const std::string& text, std::int32_t* error) {
    return ToInt32(text, error, 16);
}

std::int64_t StringUtil::ToInt64(const std::string& text, std::int32_t* error) {
    if (text.empty()) {
        SetError(error);
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    // strtoll limits its result to the 64-bit range and reports that through errno, so no
    // comparison of limits is needed as in ToInt32.
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || !AllConsumed(text, end)) SetError(error);
    return static_cast<std::int64_t>(value);
}

double StringUtil::ToDouble(const std::string& text, std::int32_t* error) {
    if (text.empty()) {
        SetError(error);
        return 0.0;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || !AllConsumed(text, end)) SetError(error);
    return value;
}

std::int64_t StringUtil::ToSizeWithUnit(const std::string& text, std::int64_t defaultValue) {
    if (text.empty()) return defaultValue;
    std::int64_t factor = 1;
    std::string number = text;
    const std::size_t b = text.find_first_of("bB");
    // The letter before the "b" selects the factor. In "500KB" b is 4 and text[3] is 'K', so "500"
    // is read and multiplied by 1024. In "500B" text[2] is a digit, so the factor stays 1. "500K"
    // has no "b" and stays whole; ToInt64 then rejects the leftover letter and the default is
    // returned.
    if (b != std::string::npos && b > 0) {
        std::size_t numberEnd = b;
        switch (text[b - 1]) {
            case 'k':
            case 'K':
                factor = 1024;
                numberEnd = b - 1;
                break;
            case 'm':
            case 'M':
                factor = 1048576;
                numberEnd = b - 1;
                break;
            case 'g':
            case 'G':
                factor = 1073741824;
                numberEnd = b - 1;
                break;
            default:
                break;
        }
        number = text.substr(0, numberEnd);
    }
    std::int32_t error = 0;
    const std::int64_t value = ToInt64(number, &error);
    // Dividing the limit avoids a signed overflow, which a check after the multiplication would
    // come too late to prevent. With "GB" the largest number accepted is 8589934591; one more
    // gives the default.
    if (error != 0 || value <= 0 || value > std::numeric_limits<std::int64_t>::max() / factor) return defaultValue;
    return value * factor;
}

std::string StringUtil::HexToText(const std::string& text, std::int32_t count) {
    // The negative test must precede the cast, which would turn -2 into a huge size.
    if (count < 0 || count % 2 != 0 || static_cast<std::size_t>(count) > text.size()) return "";
    return DecodeHexText(text, static_cast<std::size_t>(count));
}

std::string StringUtil::HexToText(const std::string& text) {
    if (text.size() % 2 != 0) return "";
    return DecodeHexText(text, text.size());
}

std::string StringUtil::ToHexDump(const unsigned char* data, std::int32_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string result;
    if (data == nullptr || length <= 0) return result;
    result.reserve(static_cast<std::size_t>(length) * 2);
    for (std::int32_t i = 0; i < length; ++i) {
        // The high half comes first: 0xA5 becomes "a5". Unsigned bytes keep both indexes within 0
        // to 15.
        result.push_back(kDigits[data[i] >> 4]);
        result.push_back(kDigits[data[i] & 0x0F]);
    }
    return result;
}

std::string StringUtil::ToCharDump(const unsigned char* data, std::int32_t length) {
    if (data == nullptr || length <= 0) return std::string();
    // The explicit length keeps zero bytes, where a plain C string would end at the first one.
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

bool StringUtil::StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool StringUtil::EndsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the unsigned subtraction would wrap for a suffix longer
    // than the text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int StringUtil::CompareIgnoreCase(const std::string& left, const std::string& right) {
    return Poco::icompare(left, right);
}

std::string StringUtil::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    // Callers cannot tell a file that fails to open from an empty one, as both give "".
    if (!in.is_open()) return "";
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string StringUtil::Format(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The first vsnprintf uses up its argument list, so the second pass for long text needs a copy
    // made beforehand.
    va_copy(again, arguments);
    const int length = std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    std::string text;
    if (length < 0) {
        // On a formatting error the raw format string is returned, so the message is not lost
        // entirely.
        text = format;
    } else if (static_cast<std::size_t>(length) < sizeof(line)) {
        text.assign(line, static_cast<std::size_t>(length));
    } else {
        // vsnprintf returned the full length needed. For 600 characters the string grows to 601 to
        // hold the terminating zero, and is then cut back to 600.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

std::string StringUtil::Trim(const std::string& text) {
    return Poco::trim(text);
}

std::vector<std::string> StringUtil::Split(const std::string& text, char delimiter) {
    std::vector<std::string> fields;
    // getline fails once the stream ends with nothing read, which is why "a," gives only "a".
    std::istringstream in(text);
    std::string field;
    while (std::getline(in, field, delimiter)) fields.push_back(field);
    return fields;
}

bool StringUtil::Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace orvf
