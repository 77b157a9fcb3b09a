/*
 * Gives the shared integer codec its format for signed 16-bit fields: FF FE is read as -2, and the
 * text -2 is written as FF FE.
 */
#include "devicedef/VariableInt16.h"

namespace orvf {

VariableInt16::~VariableInt16() = default;

const Variableinformation::IntegerFormat& VariableInt16::Format() const {
    static const IntegerFormat format{16,   true, TextRule::kWholeInt32, MaskRule::kLowerHexOrDecimal, false, true,
                                      true, true};
    return format;
}

std::unique_ptr<Variableinformation> VariableInt16::Clone() const { return CloneAs<VariableInt16>(); }

}  // namespace orvf
