#pragma once

#include "devicedef/Variableinformation.h"

namespace orvf {

// One bit of a bitfield register, made by the definition reader from one
// bitfield element: its own Bit number (from 1) and its own attributes, so
// its error code, level and description are those of its element.
class VariableBit : public Variableinformation {
public:
    using Variableinformation::Variableinformation;
    ~VariableBit() override;

    std::int32_t GetSize() const override;
    std::unique_ptr<Variableinformation> Clone() const override;

    // With k = Bit - 1: bit k % 8 of byte k / 8, bytes least significant
    // first; false when that byte is not inside the length or Bit is below 1.
    bool IsSet(const unsigned char* bytes, std::int32_t length) const;
};

}  // namespace orvf
