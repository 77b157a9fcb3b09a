#pragma once

#include "devicedef/VariableIntegerField.h"

namespace orvf {

// Type "uint16". An unsigned 16-bit field.
class VariableUInt16 : public VariableIntegerField {
public:
    using VariableIntegerField::VariableIntegerField;
    ~VariableUInt16() override;

    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
