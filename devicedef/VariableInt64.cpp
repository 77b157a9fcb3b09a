/*
 * Describes signed 64-bit fields to the shared codec; numbers are written by way of their text,
 * which loses no digits.
 */
#include "devicedef/VariableInt64.h"

namespace orvf {

VariableInt64::~VariableInt64() = default;

const Variableinformation::IntegerFormat& VariableInt64::Format() const {
    static const IntegerFormat format{64, true, TextRule::kWholeInt64, MaskRule::kAsValue, false, true, false, false};
    return format;
}

std::unique_ptr<Variableinformation> VariableInt64::Clone() const { return CloneAs<VariableInt64>(); }

}  // namespace orvf
