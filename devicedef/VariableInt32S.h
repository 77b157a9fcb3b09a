#pragma once

#include "devicedef/VariableInt32.h"

namespace orvf {

// Type "int32S". A signed 32-bit field whose low-order 16-bit word travels first, each
// word most significant byte first.
class VariableInt32S : public VariableInt32 {
public:
    using VariableInt32::VariableInt32;
    ~VariableInt32S() override;

    // The same as GetRawValue.
    std::int32_t GetSwappedValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                 std::int32_t* error) const;
    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const IntegerFormat& Format() const override;
};

}  // namespace orvf
