/*
 * Converts text to numbers with the C library, or with Poco for grouped decimals, and leaves the
 * output untouched on failure. Before each C conversion errno is cleared, because those functions
 * set it on overflow but do not reset it. Empty text is zero for the automatic-base integers and a
 * failure for float and mask texts.
 */
#include "devicedef/VariableNumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <Poco/NumberParser.h>
#include <Poco/String.h>

namespace orvf {

bool VariableNumberText::ToInteger(const std::string& text, bool whole, std::int64_t minimum, std::int64_t maximum,
                                   std::int64_t* value) {
    if (text.empty()) {
        *value = 0;
        return true;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8.
    const long long parsed = std::strtoll(begin, &end, 0);
    if (errno == ERANGE) return false;
    if (whole && end != begin + text.size()) return false;
    if (parsed < minimum || parsed > maximum) return false;
    *value = static_cast<std::int64_t>(parsed);
    return true;
}

bool VariableNumberText::ToUnsigned64(const std::string& text, std::uint64_t* value) {
    if (text.empty()) {
        *value = 0;
        return true;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(begin, &end, 0);
    if (errno == ERANGE || end != begin + text.size()) return false;
    *value = static_cast<std::uint64_t>(parsed);
    return true;
}

bool VariableNumberText::ToFloat(const std::string& text, float* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(begin, &end);
    if (end == begin) return false;
    // Underflow can set ERANGE too, but its tiny or zero result is accepted; only overflow fails.
    if (errno == ERANGE && std::isinf(parsed)) return false;
    *value = parsed;
    return true;
}

bool VariableNumberText::ToLowerHexOrDecimal(const std::string& text, std::int64_t* value) {
    const std::string lower = Poco::toLower(text);
    const bool hexadecimal = lower.compare(0, 2, "0x") == 0;
    // The base is chosen by hand so that a leading zero stays decimal: "010" is 10 here, and
    // "0x00FF" is 255.
    const char* begin = lower.c_str() + (hexadecimal ? 2 : 0);
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, hexadecimal ? 16 : 10);
    if (end == begin || errno == ERANGE) return false;
    *value = static_cast<std::int64_t>(parsed);
    return true;
}

bool VariableNumberText::ToDecimal(const std::string& text, std::int32_t* value) {
    int parsed = 0;
    if (!Poco::NumberParser::tryParse(text, parsed, ',')) return false;
    *value = static_cast<std::int32_t>(parsed);
    return true;
}

}  // namespace orvf
