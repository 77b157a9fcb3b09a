/*
 * Reads decimal ids with strtoll and refuses what does not fit 32 bits; the other methods rely on
 * Parse, so they accept the same texts.
 */
#include "devicedef/DecimalId.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "foundation/XmlNode.h"

namespace orvf {

bool DecimalId::Parse(const std::string& text, std::int32_t* id) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // A successful strtoll leaves errno alone, so an older ERANGE would otherwise be taken for an
    // overflow here.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return false;
    // 2147483648 fits a long long and is refused here instead of being narrowed to a wrong id.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    *id = static_cast<std::int32_t>(value);
    return true;
}

std::int32_t DecimalId::ParseOr(const std::string& text, std::int32_t fallback) {
    std::int32_t id = 0;
    return Parse(text, &id) ? id : fallback;
}

bool DecimalId::ReadRequired(const XmlNode& element, const std::string& text_attribute, const std::string& id_attribute,
                             std::string* text, std::int32_t* id) {
    const auto& attributes = *element.attributes_;
    const auto text_it = attributes.find(text_attribute);
    const auto id_it = attributes.find(id_attribute);
    // The text is stored only after the id parses, so a failure leaves both outputs unchanged.
    if (text_it == attributes.end() || id_it == attributes.end() || !Parse(id_it->second, id)) return false;
    *text = text_it->second;
    return true;
}

}  // namespace orvf
