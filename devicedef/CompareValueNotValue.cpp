/*
 * Holds when the variable is found and its own comparison of the reply with the expected value
 * fails; a variable that is not found gives false, not true.
 */
#include "devicedef/CompareValueNotValue.h"

#include "devicedef/Variableinformation.h"

namespace orvf {

CompareValueNotValue::~CompareValueNotValue() = default;

bool CompareValueNotValue::Compare(const Variables* variables, const unsigned char* data, std::int32_t length,
                                   std::int32_t start_address) const {
    const auto variable = FindVariable(variables);
    return variable && !variable->CompareValue(data, length, start_address, GetValue());
}

bool CompareValueNotValue::IsStatusSource() const { return true; }

}  // namespace orvf
