#pragma once

#include "devicedef/VariableIntegerField.h"

namespace orvf {

// Type "int16". A signed 16-bit field.
class VariableInt16 : public VariableIntegerField {
public:
    using VariableIntegerField::VariableIntegerField;
    ~VariableInt16() override;

    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
