/*
 * Fixes the register field at 2 bytes, so Bits 1 to 16 can be set.
 */
#include "devicedef/VariableBitfield16.h"

namespace orvf {

VariableBitfield16::~VariableBitfield16() = default;

std::int32_t VariableBitfield16::GetSize() const { return 2; }

std::unique_ptr<Variableinformation> VariableBitfield16::Clone() const { return CloneAs<VariableBitfield16>(); }

}  // namespace orvf
