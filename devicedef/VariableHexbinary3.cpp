/*
 * Supplies the three-character format: numbers keep 32 bits, SetValue takes exactly three
 * characters, and CheckError reports nothing.
 */
#include "devicedef/VariableHexbinary3.h"

namespace orvf {

VariableHexbinary3::~VariableHexbinary3() = default;

const VariableHexbinaryField::HexFormat& VariableHexbinary3::Format() const {
    static const HexFormat format{3, 3, 32, 32, 3, false};
    return format;
}

std::unique_ptr<Variableinformation> VariableHexbinary3::Clone() const { return CloneAs<VariableHexbinary3>(); }

}  // namespace orvf
