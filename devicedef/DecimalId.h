#pragma once

#include <cstdint>
#include <string>

namespace orvf {

class XmlNode;

// The decimal id form of definition files: leading blanks, an optional sign,
// then decimal digits; whatever follows the digits is ignored ("12abc" is
// 12, "007" is 7). A text without leading digits, or a number outside the
// 32-bit range, is not an id.
class DecimalId {
public:
    DecimalId() = delete;

    static bool Parse(const std::string& text, std::int32_t* id);
    // The id, or `fallback` when the text is not one.
    static std::int32_t ParseOr(const std::string& text, std::int32_t fallback);
    // The two required attributes of an element: a text and a decimal id;
    // false when either is missing or the id is not one.
    static bool ReadRequired(const XmlNode& element, const std::string& text_attribute, const std::string& id_attribute,
                             std::string* text, std::int32_t* id);
};

}  // namespace orvf
