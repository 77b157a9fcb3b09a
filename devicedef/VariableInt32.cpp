/*
 * Gives the shared integer codec its format for signed 32-bit fields and adds a read of the raw
 * value.
 */
#include "devicedef/VariableInt32.h"

namespace orvf {

VariableInt32::~VariableInt32() = default;

const Variableinformation::IntegerFormat& VariableInt32::Format() const {
    static const IntegerFormat format{32, true, TextRule::kWholeInt32, MaskRule::kAsValue, false, true, false, true};
    return format;
}

std::unique_ptr<Variableinformation> VariableInt32::Clone() const { return CloneAs<VariableInt32>(); }

std::int32_t VariableInt32::GetRawValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                        std::int32_t* error) const {
    std::uint64_t raw = 0;
    if (!ReadRaw(data, length, start_address, &raw, error)) return 0;
    // The cut to 32 bits keeps the bit pattern: FF FF FF FF becomes -1, the same number that
    // GetIntValue gives.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
}

}  // namespace orvf
