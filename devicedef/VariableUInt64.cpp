/*
 * Describes unsigned 64-bit fields to the shared codec, with a text rule of their own that reaches
 * up to 18446744073709551615.
 */
#include "devicedef/VariableUInt64.h"

namespace orvf {

VariableUInt64::~VariableUInt64() = default;

const Variableinformation::IntegerFormat& VariableUInt64::Format() const {
    static const IntegerFormat format{64, false, TextRule::kWholeUInt64, MaskRule::kAsValue, false, true, false, false};
    return format;
}

std::unique_ptr<Variableinformation> VariableUInt64::Clone() const { return CloneAs<VariableUInt64>(); }

}  // namespace orvf
