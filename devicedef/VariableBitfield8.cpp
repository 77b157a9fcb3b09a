/*
 * Fixes the register field at 1 byte, so Bits 1 to 8 can be set.
 */
#include "devicedef/VariableBitfield8.h"

namespace orvf {

VariableBitfield8::~VariableBitfield8() = default;

std::int32_t VariableBitfield8::GetSize() const { return 1; }

std::unique_ptr<Variableinformation> VariableBitfield8::Clone() const { return CloneAs<VariableBitfield8>(); }

}  // namespace orvf
