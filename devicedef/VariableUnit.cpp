/*
 * Tests flag bits in the hexadecimal text kept for the variable, not in the reply's bytes, so that
 * text has to be set first.
 */
#include "devicedef/VariableUnit.h"

#include "devicedef/VariableHexbinaryField.h"

namespace orvf {

VariableUnit::~VariableUnit() = default;

std::int32_t VariableUnit::GetSize() const { return 2; }

bool VariableUnit::CompareBit(const unsigned char*, std::int32_t, std::int32_t, const std::string& bit) const {
    return VariableHexbinaryField::TestHexTextBit(GetReceivedText(), bit, 8);
}

std::unique_ptr<Variableinformation> VariableUnit::Clone() const { return CloneAs<VariableUnit>(); }

bool VariableUnit::IsBitSet() const {
    if (GetBit() == 0) return false;
    // CompareBit does not look at its data arguments, so null is enough.
    return CompareBit(nullptr, 0, 0, std::to_string(GetBit()));
}

}  // namespace orvf
