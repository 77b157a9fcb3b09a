/*
 * Reads a bitfield register and answers for its bits in two ways. The compares read the register
 * and test the one bit that a text names, without looking at the children. CheckError reads the
 * register once, lays it out as bytes and lets each child test its own bit. Children must be added
 * with AddBit before CheckError or HasErrorInfo can account for them.
 */
#include "devicedef/VariableBitfield.h"

#include "devicedef/VariableBit.h"

namespace orvf {

VariableBitfield::~VariableBitfield() = default;

bool VariableBitfield::CompareValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                    const std::string& value) const {
    return CompareBit(data, length, start_address, value);
}

bool VariableBitfield::CompareBit(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                  const std::string& bit) const {
    const IntegerFormat format{GetSize() * 8, false, TextRule::kWholeInt32, MaskRule::kAsValue, false, true,
                               false,         false};
    std::uint64_t raw = 0;
    if (!ReadRegisterField(data, length, start_address, &raw, nullptr)) return false;
    return TestBit(format, raw, bit);
}

void VariableBitfield::CheckError(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                  VariableList& occurred, VariableList& cleared,
                                  const std::shared_ptr<Variableinformation>&) const {
    std::uint64_t raw = 0;
    // On a failed read both lists stay as they were, so an absent register does not count as
    // cleared bits.
    if (!ReadRegisterField(data, length, start_address, &raw, nullptr)) return;
    // IsSet expects the low byte first: raw 0x0200 becomes {0x00, 0x02}, in which Bit 10 is set.
    const unsigned char bytes[2] = {static_cast<unsigned char>(raw & 0xFFu),
                                    static_cast<unsigned char>((raw >> 8) & 0xFFu)};
    for (const auto& bit : bits_) {
        // The size bounds the test: with a size of 1, a child with Bit 9 goes to cleared.
        if (bit->IsSet(bytes, GetSize())) {
            occurred.push_back(bit);
        } else {
            cleared.push_back(bit);
        }
    }
}

void VariableBitfield::AddBit(const std::shared_ptr<VariableBit>& bit) {
    // Dropping null here lets the loops over bits_ dereference without a check.
    if (bit) bits_.push_back(bit);
}

bool VariableBitfield::HasErrorInfo() const {
    for (const auto& bit : bits_) {
        if (bit->HasErrorInfo()) return true;
    }
    return false;
}

std::shared_ptr<VariableBit> VariableBitfield::FindBit(std::int32_t bit) const {
    for (const auto& child : bits_) {
        if (child->GetBit() == bit) return child;
    }
    return nullptr;
}

const std::vector<std::shared_ptr<VariableBit>>& VariableBitfield::GetBits() const { return bits_; }

}  // namespace orvf
