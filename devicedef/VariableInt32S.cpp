/*
 * Sets the word exchange in the signed 32-bit format, which the inherited reads and writes then
 * follow.
 */
#include "devicedef/VariableInt32S.h"

namespace orvf {

VariableInt32S::~VariableInt32S() = default;

const Variableinformation::IntegerFormat& VariableInt32S::Format() const {
    static const IntegerFormat format{32, true, TextRule::kWholeInt32, MaskRule::kAsValue, true, true, false, true};
    return format;
}

std::unique_ptr<Variableinformation> VariableInt32S::Clone() const { return CloneAs<VariableInt32S>(); }

std::int32_t VariableInt32S::GetSwappedValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                             std::int32_t* error) const {
    // No exchange here: GetRawValue asks the virtual Format and has already swapped the words, so
    // a second swap would undo it.
    return GetRawValue(data, length, start_address, error);
}

}  // namespace orvf
