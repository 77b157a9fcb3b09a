/*
 * Supplies a format that reads 4 characters in GetIntValue but writes 6, reports 6 as its length
 * and checks errors.
 */
#include "devicedef/VariableHexbinary4.h"

namespace orvf {

VariableHexbinary4::~VariableHexbinary4() = default;

const VariableHexbinaryField::HexFormat& VariableHexbinary4::Format() const {
    static const HexFormat format{4, 6, 32, 32, 6, true};
    return format;
}

std::unique_ptr<Variableinformation> VariableHexbinary4::Clone() const { return CloneAs<VariableHexbinary4>(); }

std::int32_t VariableHexbinary4::GetLength() const { return 6; }

}  // namespace orvf
