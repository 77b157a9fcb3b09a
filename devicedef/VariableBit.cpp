/*
 * Tests one numbered bit in a byte array whose least significant byte comes first.
 */
#include "devicedef/VariableBit.h"

namespace orvf {

VariableBit::~VariableBit() = default;

std::int32_t VariableBit::GetSize() const { return 1; }

std::unique_ptr<Variableinformation> VariableBit::Clone() const { return CloneAs<VariableBit>(); }

bool VariableBit::IsSet(const unsigned char* bytes, std::int32_t length) const {
    if (bytes == nullptr || GetBit() <= 0) return false;
    // Bit counts from 1: Bit 10 gives k = 9, which is bit 1 of byte 1.
    const std::int64_t k = static_cast<std::int64_t>(GetBit()) - 1;
    if (k / 8 >= static_cast<std::int64_t>(length)) return false;
    return ((bytes[k / 8] >> (k % 8)) & 1u) != 0;
}

}  // namespace orvf
