#pragma once

#include "devicedef/CompareValue.h"

namespace orvf {

// lggrdev:CompareValue: the variable's value equals the value.
class CompareValueValue : public CompareValue {
public:
    using CompareValue::CompareValue;
    ~CompareValueValue() override;

    bool Compare(const Variables* variables, const unsigned char* data, std::int32_t length,
                 std::int32_t start_address) const override;
    bool IsStatusSource() const override;
};

}  // namespace orvf
