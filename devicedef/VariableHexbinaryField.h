#pragma once

#include "devicedef/Variableinformation.h"

namespace orvf {

// The codec that the four hexBinary types share. Their value arrives as the
// received text of an ASCII reply, hexadecimal digits; compare texts and bit
// numbers are decimal. GetIntValue reads a short decimal character field
// straight from a reply, counting in bytes; SetValue copies a text of
// exactly the field's length into a request.
class VariableHexbinaryField : public Variableinformation {
public:
    using Variableinformation::Variableinformation;
    ~VariableHexbinaryField() override;

    std::int32_t GetSize() const override;
    void ReceiveValue(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                      std::int32_t start_address) const override;
    bool CompareValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                      const std::string& value) const override;
    bool CompareBit(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                    const std::string& bit) const override;
    std::int32_t SetValue(const std::string& value, unsigned char* buffer, std::int32_t buffer_size,
                          std::int32_t offset) const override;
    std::int32_t SetIntValue(std::int32_t value, unsigned char* buffer, std::int32_t buffer_size,
                             std::int32_t offset) const override;
    std::int32_t SetLongValue(std::int64_t value, unsigned char* buffer, std::int32_t buffer_size,
                              std::int32_t offset) const override;
    // -1 before the start, -2 past the end, -3 not a decimal number.
    std::int32_t GetIntValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                             std::int32_t* error) const override;
    void CheckError(const unsigned char* data, std::int32_t length, std::int32_t start_address, VariableList& occurred,
                    VariableList& cleared, const std::shared_ptr<Variableinformation>& self) const override;

    // Bit n (decimal text, from 1) of a hexadecimal text cut to `bits`
    // (8: low byte, 16: low word, 32: the number); false outside 1 to bits.
    static bool TestHexTextBit(const std::string& hex_text, const std::string& bit_text, std::int32_t bits);

protected:
    struct HexFormat {
        std::int32_t size;
        // Characters that SetValue writes.
        std::int32_t write_length;
        // 8: the low byte; 16: the low word as a signed number; 32: all.
        std::int32_t bits;
        // Bits of the character field that GetIntValue answers (8 or 32).
        std::int32_t int_bits;
        // Digits that SetIntValue writes; 0 writes the low byte as a byte.
        std::int32_t int_digits;
        bool checks_error;
    };
    virtual const HexFormat& Format() const = 0;

private:
    // The received text as the field's number; false when it is empty or not
    // hexadecimal.
    bool ReceivedNumber(std::int64_t* number) const;
};

}  // namespace orvf
