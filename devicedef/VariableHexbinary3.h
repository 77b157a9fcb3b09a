#pragma once

#include "devicedef/VariableHexbinaryField.h"

namespace orvf {

// Type "hexBinary3": three characters. SetIntValue writes three decimal digits.
class VariableHexbinary3 : public VariableHexbinaryField {
public:
    using VariableHexbinaryField::VariableHexbinaryField;
    ~VariableHexbinary3() override;

    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const HexFormat& Format() const override;
};

}  // namespace orvf
