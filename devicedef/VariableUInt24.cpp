/*
 * Describes three-byte unsigned fields with the optional operations switched off, so numbers are
 * written by way of their text.
 */
#include "devicedef/VariableUInt24.h"

namespace orvf {

VariableUInt24::~VariableUInt24() = default;

const Variableinformation::IntegerFormat& VariableUInt24::Format() const {
    static const IntegerFormat format{24, false, TextRule::kWholeInt32, MaskRule::kAsValue, false, false, false, false};
    return format;
}

std::unique_ptr<Variableinformation> VariableUInt24::Clone() const { return CloneAs<VariableUInt24>(); }

}  // namespace orvf
