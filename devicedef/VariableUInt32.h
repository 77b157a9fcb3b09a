#pragma once

#include "devicedef/VariableIntegerField.h"

namespace orvf {

// Type "uint32". An unsigned 32-bit field. Its texts are signed 32-bit, so a text above
// 2147483647 does not convert; SetIntValue with -1 writes FF FF FF FF.
class VariableUInt32 : public VariableIntegerField {
public:
    using VariableIntegerField::VariableIntegerField;
    ~VariableUInt32() override;

    // The 32-bit raw value; on failure 0 with -1 or -2 through error.
    std::uint32_t GetRawValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                              std::int32_t* error) const;
    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
