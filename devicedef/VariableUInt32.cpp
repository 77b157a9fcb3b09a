/*
 * Gives the shared integer codec its format for unsigned 32-bit fields and adds a read over the
 * full unsigned range.
 */
#include "devicedef/VariableUInt32.h"

namespace orvf {

VariableUInt32::~VariableUInt32() = default;

const Variableinformation::IntegerFormat& VariableUInt32::Format() const {
    static const IntegerFormat format{32, false, TextRule::kWholeInt32, MaskRule::kAsValue, false, true, false, true};
    return format;
}

std::unique_ptr<Variableinformation> VariableUInt32::Clone() const { return CloneAs<VariableUInt32>(); }

std::uint32_t VariableUInt32::GetRawValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                          std::int32_t* error) const {
    std::uint64_t raw = 0;
    if (!ReadRaw(data, length, start_address, &raw, error)) return 0;
    // FF FF FF FF gives 4294967295 here, where GetIntValue gives -1.
    return static_cast<std::uint32_t>(static_cast<std::uint32_t>(raw));
}

}  // namespace orvf
