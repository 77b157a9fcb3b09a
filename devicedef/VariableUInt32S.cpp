/*
 * Adds the word exchange to the unsigned 32-bit format: the bytes 00 01 00 02 are read as
 * 0x00020001.
 */
#include "devicedef/VariableUInt32S.h"

namespace orvf {

VariableUInt32S::~VariableUInt32S() = default;

const Variableinformation::IntegerFormat& VariableUInt32S::Format() const {
    static const IntegerFormat format{32, false, TextRule::kWholeInt32, MaskRule::kAsValue, true, true, false, true};
    return format;
}

std::unique_ptr<Variableinformation> VariableUInt32S::Clone() const { return CloneAs<VariableUInt32S>(); }

std::uint32_t VariableUInt32S::GetSwappedValue(const unsigned char* data, std::int32_t length,
                                               std::int32_t start_address, std::int32_t* error) const {
    // The words are already exchanged, since GetRawValue follows this class's Format; another swap
    // would bring back the wire order.
    return GetRawValue(data, length, start_address, error);
}

}  // namespace orvf
