#pragma once

#include "devicedef/VariableIntegerField.h"

namespace orvf {

// Type "char". One byte: the low-order byte of its big-endian 16-bit register (the
// second byte). Its texts take the leading number and ignore the rest;
// GetIntValue alone counts its position in bytes.
class VariableChar : public VariableIntegerField {
public:
    using VariableIntegerField::VariableIntegerField;
    ~VariableChar() override;

    // The byte at Address - start address, counted in bytes.
    std::int32_t GetIntValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                             std::int32_t* error) const override;
    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
