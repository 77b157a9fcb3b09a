#pragma once

#include "devicedef/VariableHexbinaryField.h"

namespace orvf {

// Type "hexBinary4": GetSize 4 (what GetIntValue reads) but six characters in
// an ASCII frame (GetLength), and six characters are written: SetValue
// takes a six-character text and SetIntValue writes six decimal digits.
class VariableHexbinary4 : public VariableHexbinaryField {
public:
    using VariableHexbinaryField::VariableHexbinaryField;
    ~VariableHexbinary4() override;

    std::int32_t GetLength() const override;
    std::unique_ptr<Variableinformation> Clone() const override;

protected:
    const HexFormat& Format() const override;
};

}  // namespace orvf
