#pragma once

#include "devicedef/VariableBitfield.h"

namespace orvf {

// Type "bitfield8": the low-order byte of its big-endian 16-bit register; Bit 1 is its least significant bit.
class VariableBitfield8 : public VariableBitfield {
public:
    using VariableBitfield::VariableBitfield;
    ~VariableBitfield8() override;

    std::int32_t GetSize() const override;
    std::unique_ptr<Variableinformation> Clone() const override;
};

}  // namespace orvf
