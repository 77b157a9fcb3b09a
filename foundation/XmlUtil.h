#pragma once

#include <memory>
#include <string>

#include "foundation/ByteDataHolder.h"

namespace orvf {

// Helpers for writing bytes into XML texts.
class XmlUtil {
public:
    virtual ~XmlUtil() = default;

    // The holder's valid bytes as two lower-case hexadecimal digits each, no
    // separators; "" for an empty pointer.
    static std::string ToHexString(const std::shared_ptr<ByteDataHolder>& holder);
};

}  // namespace orvf
