#pragma once

#include "devicedef/Variableinformation.h"

namespace orvf {

// Type "unit": a flag bit in the received text (hexadecimal) of an ASCII
// reply that switches the Unit of the variables named by its "target" to the
// unit in its "DefaultValue".
class VariableUnit : public Variableinformation {
public:
    using Variableinformation::Variableinformation;
    ~VariableUnit() override;

    std::int32_t GetSize() const override;
    // Bit n (decimal, 1 to 8) of the received text's low byte.
    bool CompareBit(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                    const std::string& bit) const override;
    std::unique_ptr<Variableinformation> Clone() const override;

    // The variable's own Bit of the received text; false for Bit 0.
    bool IsBitSet() const;
};

}  // namespace orvf
