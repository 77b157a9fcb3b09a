/*
 * Supplies the two-character format: 16 bits for received numbers, the low 8 for GetIntValue, and
 * no error check.
 */
#include "devicedef/VariableHexbinary2.h"

namespace orvf {

VariableHexbinary2::~VariableHexbinary2() = default;

const VariableHexbinaryField::HexFormat& VariableHexbinary2::Format() const {
    static const HexFormat format{2, 2, 16, 8, 2, false};
    return format;
}

std::unique_ptr<Variableinformation> VariableHexbinary2::Clone() const { return CloneAs<VariableHexbinary2>(); }

}  // namespace orvf
