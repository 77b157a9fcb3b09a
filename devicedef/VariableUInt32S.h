#pragma once

#include "devicedef/VariableUInt32.h"

namespace orvf {

// Type "uint32S". An unsigned 32-bit field whose low-order 16-bit word travels first.
class VariableUInt32S : public VariableUInt32 {
public:
    using VariableUInt32::VariableUInt32;
    ~VariableUInt32S() override;

    // The same as GetRawValue.
    std::uint32_t GetSwappedValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                  std::int32_t* error) const;
    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
