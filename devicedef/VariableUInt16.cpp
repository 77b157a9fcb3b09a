/*
 * Gives the shared integer codec its format for unsigned 16-bit fields: FF FE is read as 65534,
 * and the text -1 is written as FF FF.
 */
#include "devicedef/VariableUInt16.h"

namespace orvf {

VariableUInt16::~VariableUInt16() = default;

const Variableinformation::IntegerFormat& VariableUInt16::Format() const {
    static const IntegerFormat format{16,   false, TextRule::kWholeInt32, MaskRule::kLowerHexOrDecimal, false, true,
                                      true, true};
    return format;
}

std::unique_ptr<Variableinformation> VariableUInt16::Clone() const { return CloneAs<VariableUInt16>(); }

}  // namespace orvf
