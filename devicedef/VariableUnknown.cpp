/*
 * Adds only a clone, so that copies keep this class.
 */
#include "devicedef/VariableUnknown.h"

namespace orvf {

VariableUnknown::~VariableUnknown() = default;

std::unique_ptr<Variableinformation> VariableUnknown::Clone() const { return CloneAs<VariableUnknown>(); }

}  // namespace orvf
