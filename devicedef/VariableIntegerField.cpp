/*
 * Joins the integer operations of the base class to the format that a subclass returns from
 * Format. Reads fetch the bytes at the register position, exchange the words if the format asks
 * for it, and pass the unsigned raw value to the base for decoding, comparing or error checking.
 * Writes go the other way, from text or number to bytes.
 */
#include "devicedef/VariableIntegerField.h"

namespace orvf {

VariableIntegerField::~VariableIntegerField() = default;

std::int32_t VariableIntegerField::GetSize() const { return Format().bits / 8; }

void VariableIntegerField::ReceiveValue(DeviceOperationInterface* device, const unsigned char* data,
                                        std::int32_t length, std::int32_t start_address) const {
    // Every value of every reply comes here: the format is asked once.
    const IntegerFormat& format = Format();
    std::uint64_t raw = 0;
    if (!format.decodes || !ReadRaw(format, data, length, start_address, &raw)) return;
    ReceiveInteger(format, device, raw);
}

bool VariableIntegerField::CompareValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                        const std::string& value) const {
    const IntegerFormat& format = Format();
    std::uint64_t raw = 0;
    // False stands for an unreadable field as well as for a mismatch, so a caller cannot tell a
    // short reply from another value.
    if (!format.decodes || !ReadRaw(format, data, length, start_address, &raw)) return false;
    return CompareInteger(format, raw, value);
}

bool VariableIntegerField::CompareBit(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                      const std::string& bit) const {
    std::uint64_t raw = 0;
    if (!Format().decodes || !ReadRaw(data, length, start_address, &raw, nullptr)) return false;
    // The raw bits are tested as read, after any word exchange and without the variable's bitmask.
    return TestBit(Format(), raw, bit);
}

std::int32_t VariableIntegerField::SetValue(const std::string& value, unsigned char* buffer, std::int32_t buffer_size,
                                            std::int32_t offset) const {
    return WriteInteger(Format(), value, buffer, buffer_size, offset);
}

std::int32_t VariableIntegerField::SetIntValue(std::int32_t value, unsigned char* buffer, std::int32_t buffer_size,
                                               std::int32_t offset) const {
    return SetLongValue(value, buffer, buffer_size, offset);
}

std::int32_t VariableIntegerField::SetLongValue(std::int64_t value, unsigned char* buffer, std::int32_t buffer_size,
                                                std::int32_t offset) const {
    // By way of text the number must pass the type's text range: a uint24 given 3000000000 writes
    // nothing. The direct way cuts to the width instead, so a uint16 given 65537 writes 00 01.
    if (!Format().writes_int_directly) return SetValue(std::to_string(value), buffer, buffer_size, offset);
    return WriteRaw(Format(), static_cast<std::uint64_t>(value), buffer, buffer_size, offset);
}

std::int32_t VariableIntegerField::GetIntValue(const unsigned char* data, std::int32_t length,
                                               std::int32_t start_address, std::int32_t* error) const {
    std::uint64_t raw = 0;
    if (!ReadRaw(data, length, start_address, &raw, error)) return 0;
    // FF FE gives -2 for a signed 16-bit type and 65534 for an unsigned one.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Extend(Format(), raw) & 0xFFFFFFFFu));
}

void VariableIntegerField::CheckError(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                      VariableList& occurred, VariableList& cleared,
                                      const std::shared_ptr<Variableinformation>& self) const {
    const IntegerFormat& format = Format();
    std::uint64_t raw = 0;
    // An unreadable field goes into neither list, so a short reply does not report an error as
    // cleared.
    if (!format.checks_error || !ReadRaw(format, data, length, start_address, &raw)) return;
    CheckIntegerError(format, raw, data, length, start_address, occurred, cleared, self);
}

bool VariableIntegerField::ReadRaw(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                   std::uint64_t* raw, std::int32_t* error) const {
    if (!ReadRegisterField(data, length, start_address, raw, error)) return false;
    if (Format().word_swapped) *raw = SwapWords(*raw);
    return true;
}

}  // namespace orvf

namespace orvf {

bool VariableIntegerField::ReadRaw(const IntegerFormat& format, const unsigned char* data, std::int32_t length,
                                   std::int32_t start_address, std::uint64_t* raw) const {
    // The width comes from the format and not from the virtual GetSize; both overloads read the
    // same bytes as long as GetSize stays bits / 8.
    if (!ReadFieldOfSize(data, length, start_address, format.bits / 8, raw)) return false;
    if (format.word_swapped) *raw = SwapWords(*raw);
    return true;
}

}  // namespace orvf
