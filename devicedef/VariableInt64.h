#pragma once

#include "devicedef/VariableIntegerField.h"

namespace orvf {

// Type "int64". A signed 64-bit field; GetIntValue gives its low 32 bits.
class VariableInt64 : public VariableIntegerField {
public:
    using VariableIntegerField::VariableIntegerField;
    ~VariableInt64() override;

    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
