#pragma once

#include "devicedef/VariableIntegerField.h"

namespace orvf {

// Type "int32". A signed 32-bit field.
class VariableInt32 : public VariableIntegerField {
public:
    using VariableIntegerField::VariableIntegerField;
    ~VariableInt32() override;

    // The 32-bit raw value; on failure 0 with -1 or -2 through error.
    std::int32_t GetRawValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                             std::int32_t* error) const;
    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
