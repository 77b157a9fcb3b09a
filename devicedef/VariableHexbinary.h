#pragma once

#include "devicedef/VariableHexbinaryField.h"

namespace orvf {

// Type "hexBinary": one character field read as hexadecimal; its number is the
// low byte (0 to 255). SetIntValue writes the low byte itself, not digits.
class VariableHexbinary : public VariableHexbinaryField {
public:
    using VariableHexbinaryField::VariableHexbinaryField;
    ~VariableHexbinary() override;

    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const HexFormat& Format() const override;
};

}  // namespace orvf
