/*
 * Negates the variable's CompareBit, but only once the variable is found.
 */
#include "devicedef/CompareValueNotBit.h"

#include "devicedef/Variableinformation.h"

namespace orvf {

CompareValueNotBit::~CompareValueNotBit() = default;

bool CompareValueNotBit::Compare(const Variables* variables, const unsigned char* data, std::int32_t length,
                                 std::int32_t start_address) const {
    const auto variable = FindVariable(variables);
    // The null test stays outside the negation: for a missing variable both this and
    // CompareValueBit are false, not opposites.
    return variable && !variable->CompareBit(data, length, start_address, GetValue());
}

bool CompareValueNotBit::IsStatusSource() const { return true; }

}  // namespace orvf
