#pragma once

#include "devicedef/CompareValue.h"

namespace orvf {

// lggrdev:CompareNotBit: the given bit of the variable's value is not set.
class CompareValueNotBit : public CompareValue {
public:
    using CompareValue::CompareValue;
    ~CompareValueNotBit() override;

    bool Compare(const Variables* variables, const unsigned char* data, std::int32_t length,
                 std::int32_t start_address) const override;
    bool IsStatusSource() const override;
};

}  // namespace orvf
