/*
 * Supplies the one-character format: 8-bit numbers, integers written as a raw byte, and an active
 * error check.
 */
#include "devicedef/VariableHexbinary.h"

namespace orvf {

VariableHexbinary::~VariableHexbinary() = default;

const VariableHexbinaryField::HexFormat& VariableHexbinary::Format() const {
    static const HexFormat format{1, 1, 8, 8, 0, true};
    return format;
}

std::unique_ptr<Variableinformation> VariableHexbinary::Clone() const { return CloneAs<VariableHexbinary>(); }

}  // namespace orvf
