#pragma once

#include "devicedef/VariableIntegerField.h"

namespace orvf {

// Type "uint24". An unsigned 24-bit field. It is only written into requests and read with
// GetIntValue: it hands no value on and every compare answers false.
class VariableUInt24 : public VariableIntegerField {
public:
    using VariableIntegerField::VariableIntegerField;
    ~VariableUInt24() override;

    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
