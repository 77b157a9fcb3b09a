/*
 * Supplies the 8-bit format for the inherited field code and reads a single unsigned byte, 0 to
 * 255, straight from a reply.
 */
#include "devicedef/VariableChar.h"

namespace orvf {

VariableChar::~VariableChar() = default;

const Variableinformation::IntegerFormat& VariableChar::Format() const {
    static const IntegerFormat format{8, false, TextRule::kLeadingInt32, MaskRule::kAsValue, false, true, true, false};
    return format;
}

std::unique_ptr<Variableinformation> VariableChar::Clone() const { return CloneAs<VariableChar>(); }

std::int32_t VariableChar::GetIntValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                       std::int32_t* error) const {
    const std::int64_t position = GetBytePosition(start_address, 1);
    std::uint64_t raw = 0;
    if (position < 0) {
        // Both failures answer 0, which is also a valid byte, so the error tells them apart.
        // Success does not write the error; a caller has to preset it.
        if (error != nullptr) *error = -1;
        return 0;
    }
    if (!ReadUnsigned(data, length, position, 1, &raw)) {
        if (error != nullptr) *error = -2;
        return 0;
    }
    return static_cast<std::int32_t>(raw);
}

}  // namespace orvf
