#pragma once

#include "devicedef/VariableBitfield.h"

namespace orvf {

// Type "bitfield16": its 16-bit register, unsigned; Bit 1 is its least significant bit.
class VariableBitfield16 : public VariableBitfield {
public:
    using VariableBitfield::VariableBitfield;
    ~VariableBitfield16() override;

    std::int32_t GetSize() const override;
    std::unique_ptr<Variableinformation> Clone() const override;
};

}  // namespace orvf
