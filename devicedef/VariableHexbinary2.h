#pragma once

#include "devicedef/VariableHexbinaryField.h"

namespace orvf {

// Type "hexBinary2": two characters; its number is the low 16 bits as a signed
// number. SetIntValue writes two decimal digits ("%02d").
class VariableHexbinary2 : public VariableHexbinaryField {
public:
    using VariableHexbinaryField::VariableHexbinaryField;
    ~VariableHexbinary2() override;

    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const HexFormat& Format() const override;
};

}  // namespace orvf
