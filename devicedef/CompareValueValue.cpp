/*
 * Holds when the variable is found and its own comparison with the expected value succeeds; a
 * missing variable gives false, which looks the same as a mismatch.
 */
#include "devicedef/CompareValueValue.h"

#include "devicedef/Variableinformation.h"

namespace orvf {

CompareValueValue::~CompareValueValue() = default;

bool CompareValueValue::Compare(const Variables* variables, const unsigned char* data, std::int32_t length,
                                std::int32_t start_address) const {
    const auto variable = FindVariable(variables);
    return variable && variable->CompareValue(data, length, start_address, GetValue());
}

bool CompareValueValue::IsStatusSource() const { return true; }

}  // namespace orvf
