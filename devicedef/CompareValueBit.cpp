/*
 * Tests one bit by handing the value text unparsed to the variable's own CompareBit; the null test
 * comes first, so a missing variable gives false.
 */
#include "devicedef/CompareValueBit.h"

#include "devicedef/Variableinformation.h"

namespace orvf {

CompareValueBit::~CompareValueBit() = default;

bool CompareValueBit::Compare(const Variables* variables, const unsigned char* data, std::int32_t length,
                              std::int32_t start_address) const {
    const auto variable = FindVariable(variables);
    return variable && variable->CompareBit(data, length, start_address, GetValue());
}

bool CompareValueBit::IsStatusSource() const { return true; }

}  // namespace orvf
