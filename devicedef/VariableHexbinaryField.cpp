/*
 * Decodes hexadecimal reply texts and writes character fields, steered by the HexFormat that each
 * derived type returns. ReceiveValue, the compares and CheckError ignore the data bytes and work
 * on the received text, which must therefore be set before they are called. GetIntValue is the
 * exception: it reads decimal characters from the data itself. On the writing side SetIntValue
 * passes to SetLongValue, which formats digits and ends in SetValue, except where the format asks
 * for a raw byte.
 */
#include "devicedef/VariableHexbinaryField.h"

#include <cstdio>
#include <cstring>

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/VariableNumberText.h"
#include "foundation/StringUtil.h"

namespace orvf {

namespace {

// A number cut to the field: the low byte, the low word as a signed number,
// or the whole 32-bit number.
std::int64_t CutToField(std::int64_t number, std::int32_t bits) {
    if (bits == 8) return number & 0xFF;
    // The low word is taken as signed: FFFE gives -2, not 65534.
    if (bits == 16) return static_cast<std::int16_t>(static_cast<std::uint16_t>(number & 0xFFFF));
    return static_cast<std::int32_t>(number);
}

// Leaves number untouched when it returns false, for an empty text or one that HexToInt reports as
// an error.
bool HexNumber(const std::string& text, std::int32_t bits, std::int64_t* number) {
    if (text.empty()) return false;
    std::int32_t error = 0;
    const std::int32_t parsed = StringUtil::HexToInt(text, &error);
    if (error != 0) return false;
    *number = CutToField(parsed, bits);
    return true;
}

}  // namespace

VariableHexbinaryField::~VariableHexbinaryField() = default;

std::int32_t VariableHexbinaryField::GetSize() const { return Format().size; }

bool VariableHexbinaryField::ReceivedNumber(std::int64_t* number) const {
    return HexNumber(GetReceivedText(), Format().bits, number);
}

void VariableHexbinaryField::ReceiveValue(DeviceOperationInterface* device, const unsigned char*, std::int32_t,
                                          std::int32_t) const {
    std::int64_t number = 0;
    // An empty or unreadable text hands nothing on, rather than a 0 that would look measured.
    if (!ReceivedNumber(&number)) return;
    const std::string* mask_text = FindBitmask();
    std::int64_t mask = 0;
    if (mask_text != nullptr && VariableNumberText::ToInteger(*mask_text, true, INT32_MIN, INT32_MAX, &mask)) {
        // The mask is cut like the number so that both have the same width and sign rule. With 16
        // bits, FFF0 is -16, and a mask of 255 leaves 240.
        number = CutToField(number & CutToField(mask, Format().bits), Format().bits);
    }
    HandOn(device, static_cast<double>(number));
}

bool VariableHexbinaryField::CompareValue(const unsigned char*, std::int32_t, std::int32_t,
                                          const std::string& value) const {
    if (GetReceivedText().empty()) return false;
    std::int32_t compared = 0;
    std::int64_t number = 0;
    if (!VariableNumberText::ToDecimal(value, &compared) || !ReceivedNumber(&number)) return false;
    // The received number is signed here, so FFFF is -1. Cutting both sides to 16 bits lets it
    // match a compare value of 65535 as well as -1.
    if (Format().bits == 16) return (number & 0xFFFF) == (compared & 0xFFFF);
    // For 8 bits the number is 0 to 255 and the compare value is not cut, so FF matches 255 but
    // not -1.
    return number == compared;
}

bool VariableHexbinaryField::TestHexTextBit(const std::string& hex_text, const std::string& bit_text,
                                            std::int32_t bits) {
    if (hex_text.empty()) return false;
    std::int32_t bit = 0;
    std::int64_t number = 0;
    if (!VariableNumberText::ToDecimal(bit_text, &bit) || !HexNumber(hex_text, bits, &number)) return false;
    // Also keeps the shift below between 0 and bits - 1.
    if (bit < 1 || bit > bits) return false;
    // The unsigned cast makes the shift well defined for negative numbers: 8000 in 16 bits is
    // -32768, and its bit 16 still reads as 1.
    return ((static_cast<std::uint64_t>(number) >> (bit - 1)) & 1u) != 0;
}

bool VariableHexbinaryField::CompareBit(const unsigned char*, std::int32_t, std::int32_t,
                                        const std::string& bit) const {
    return TestHexTextBit(GetReceivedText(), bit, Format().bits);
}

std::int32_t VariableHexbinaryField::SetValue(const std::string& value, unsigned char* buffer, std::int32_t buffer_size,
                                              std::int32_t offset) const {
    const std::int32_t count = Format().write_length;
    if (!Fits(buffer, buffer_size, offset, count)) return 0;
    // The text is neither padded nor cut; a wrong length writes nothing and returns 0. Its
    // characters are not checked to be digits.
    if (value.empty() || value.size() != static_cast<std::size_t>(count)) return 0;
    std::memcpy(buffer + offset, value.data(), static_cast<std::size_t>(count));
    return count;
}

std::int32_t VariableHexbinaryField::SetIntValue(std::int32_t value, unsigned char* buffer, std::int32_t buffer_size,
                                                 std::int32_t offset) const {
    return SetLongValue(value, buffer, buffer_size, offset);
}

std::int32_t VariableHexbinaryField::SetLongValue(std::int64_t value, unsigned char* buffer, std::int32_t buffer_size,
                                                  std::int32_t offset) const {
    // Zero digits means the value goes out as one raw byte: 300 (0x12C) is written as 0x2C.
    if (Format().int_digits == 0) {
        if (!Fits(buffer, buffer_size, offset, 1)) return 0;
        buffer[offset] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) & 0xFFu);
        return 1;
    }
    char text[32];
    // The width is a minimum that includes the sign. With three digits 7 becomes "007" and -5
    // becomes "-05", while 1234 stays four characters and SetValue refuses it. int_digits has to
    // equal write_length, or short values would be refused too.
    std::snprintf(text, sizeof(text), "%0*lld", static_cast<int>(Format().int_digits), static_cast<long long>(value));
    return SetValue(text, buffer, buffer_size, offset);
}

std::int32_t VariableHexbinaryField::GetIntValue(const unsigned char* data, std::int32_t length,
                                                 std::int32_t start_address, std::int32_t* error) const {
    const std::int64_t position = GetBytePosition(start_address, 1);
    if (position < 0) {
        if (error != nullptr) *error = -1;
        return 0;
    }
    // The sum is made in 64 bits, since position is, so a far address cannot wrap around and pass
    // the test.
    if (data == nullptr || length < 0 || position + GetSize() > static_cast<std::int64_t>(length)) {
        if (error != nullptr) *error = -2;
        return 0;
    }
    // The field has no terminator in the reply, so its length is given explicitly.
    const std::string field(reinterpret_cast<const char*>(data + position), static_cast<std::size_t>(GetSize()));
    std::int32_t number = 0;
    if (!VariableNumberText::ToDecimal(field, &number)) {
        if (error != nullptr) *error = -3;
        return 0;
    }
    // With 8 bits a larger decimal is cut, not refused: 300 gives 44.
    return Format().int_bits == 8 ? (number & 0xFF) : number;
}

void VariableHexbinaryField::CheckError(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                        VariableList& occurred, VariableList& cleared,
                                        const std::shared_ptr<Variableinformation>& self) const {
    // In these cases neither list changes. Bit 0 stands for no bit at all, since bits count from
    // 1.
    if (!Format().checks_error || GetReceivedText().empty() || GetBit() == 0) return;
    // CompareBit takes the bit as decimal text, hence the conversion. It also answers false for a
    // Bit beyond the format's width or an unreadable text, which then counts as cleared.
    if (CompareBit(data, length, start_address, std::to_string(GetBit()))) {
        occurred.push_back(self);
    } else {
        cleared.push_back(self);
    }
}

}  // namespace orvf
