#pragma once

#include "devicedef/CompareValue.h"

namespace orvf {

// lggrdev:CompareBit: the given bit of the variable's value is set.
class CompareValueBit : public CompareValue {
public:
    using CompareValue::CompareValue;
    ~CompareValueBit() override;

    bool Compare(const Variables* variables, const unsigned char* data, std::int32_t length,
                 std::int32_t start_address) const override;
    bool IsStatusSource() const override;
};

}  // namespace orvf
