#pragma once

#include "devicedef/VariableIntegerField.h"

namespace orvf {

// Type "uint64". An unsigned 64-bit field; a text with a leading minus wraps (-1 is all
// ones). GetIntValue gives its low 32 bits.
class VariableUInt64 : public VariableIntegerField {
public:
    using VariableIntegerField::VariableIntegerField;
    ~VariableUInt64() override;

    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
