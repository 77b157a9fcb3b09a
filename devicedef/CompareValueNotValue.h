#pragma once

#include "devicedef/CompareValue.h"

namespace orvf {

// lggrdev:CompareNotValue: the variable's value does not equal the value.
class CompareValueNotValue : public CompareValue {
public:
    using CompareValue::CompareValue;
    ~CompareValueNotValue() override;

    bool Compare(const Variables* variables, const unsigned char* data, std::int32_t length,
                 std::int32_t start_address) const override;
    bool IsStatusSource() const override;
};

}  // namespace orvf
