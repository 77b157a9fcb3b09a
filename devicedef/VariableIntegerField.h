#pragma once

#include "devicedef/Variableinformation.h"

namespace orvf {

// The codec that the fixed-width binary integer types share: a field of
// 1 to 8 bytes at its register position, most significant byte first. Each
// type names its format (width, sign, text rules, which operations it has);
// the 32-bit types whose low-order word comes first say so in their format.
class VariableIntegerField : public Variableinformation {
public:
    using Variableinformation::Variableinformation;
    ~VariableIntegerField() override;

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
    // The raw value's low 32 bits (sign-extended first for signed types).
    std::int32_t GetIntValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                             std::int32_t* error) const override;
    void CheckError(const unsigned char* data, std::int32_t length, std::int32_t start_address, VariableList& occurred,
                    VariableList& cleared, const std::shared_ptr<Variableinformation>& self) const override;

protected:
    virtual const IntegerFormat& Format() const = 0;
    // The raw field (its words exchanged for the low-word-first types); on
    // failure false with -1 or -2 through error.
    bool ReadRaw(const unsigned char* data, std::int32_t length, std::int32_t start_address, std::uint64_t* raw,
                 std::int32_t* error) const;
    // The same for the decode path, with the format already at hand.
    bool ReadRaw(const IntegerFormat& format, const unsigned char* data, std::int32_t length,
                 std::int32_t start_address, std::uint64_t* raw) const;
};

}  // namespace orvf
