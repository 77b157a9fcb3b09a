#pragma once

#include "devicedef/Variableinformation.h"

namespace orvf {

// Type "float": an IEEE 754 single-precision field of 4 bytes. A decoded
// value is scaled by its ScaleFactor and handed on in thousandths (scale
// factor 3); a value that is not a finite number is dropped with a warning.
class VariableFloat : public Variableinformation {
public:
    using Variableinformation::Variableinformation;
    ~VariableFloat() override;

    std::int32_t GetSize() const override;
    void ReceiveValue(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                      std::int32_t start_address) const override;
    bool CompareValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                      const std::string& value) const override;
    // Bits of a float are never tested: always false.
    bool CompareBit(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                    const std::string& bit) const override;
    std::int32_t SetValue(const std::string& value, unsigned char* buffer, std::int32_t buffer_size,
                          std::int32_t offset) const override;
    // 0, with the error left as it was.
    std::int32_t GetIntValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                             std::int32_t* error) const override;
    std::unique_ptr<Variableinformation> Clone() const override;
};

}  // namespace orvf
