/*
 * Moves single-precision values between their 4-byte pattern and the device or a request.
 * ReceiveValue reads the pattern, masks it, converts it, lets PrepareValue accept or refuse it,
 * scales it and delivers it in thousandths. CompareValue and SetValue work on the plain float,
 * without mask or scaling.
 */
#include "devicedef/VariableFloat.h"

#include <cstring>

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/VariableNumberText.h"
#include "foundation/UnitUtility.h"

namespace orvf {

namespace {

constexpr std::int32_t kFloatSize = 4;
// The scale factor of every value a float hands on: thousandths.
constexpr std::int32_t kHandedScale = 3;

float PatternToFloat(std::uint64_t raw) {
    const std::uint32_t pattern = static_cast<std::uint32_t>(raw);
    float value = 0.0f;
    // Copying the bytes keeps the pattern as it is; a cast would convert the integer's value
    // instead, and reading through a float pointer would break the aliasing rules.
    std::memcpy(&value, &pattern, sizeof(value));
    return value;
}

}  // namespace

VariableFloat::~VariableFloat() = default;

std::int32_t VariableFloat::GetSize() const { return kFloatSize; }

void VariableFloat::ReceiveValue(DeviceOperationInterface* device, const unsigned char* data, std::int32_t length,
                                 std::int32_t start_address) const {
    std::uint64_t raw = 0;
    if (!ReadRegisterField(data, length, start_address, &raw, nullptr)) return;
    const std::string* mask_text = FindBitmask();
    std::int64_t mask = 0;
    // A mask text that does not parse as a 32-bit integer is ignored, and the value goes on
    // unmasked.
    if (mask_text != nullptr && VariableNumberText::ToInteger(*mask_text, true, INT32_MIN, INT32_MAX, &mask)) {
        // The mask works on the bit pattern, before it becomes a float. The cut to 32 bits drops
        // the sign extension of a negative mask, so -1 keeps all 32 bits.
        raw &= static_cast<std::uint64_t>(mask) & 0xFFFFFFFFu;
    }
    double value = 0.0;
    if (!PrepareValue(device, PatternToFloat(raw), &value)) return;
    // Scaling comes before the step to thousandths: a scaled value of 1.25 is delivered as 1250
    // with scale factor 3.
    if (GetScaleFactor() != 0) value = UnitUtility::DivideByPowerOfTen(GetScaleFactor(), value);
    Deliver(device, value * 1000.0, kHandedScale);
}

bool VariableFloat::CompareValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                 const std::string& value) const {
    std::uint64_t raw = 0;
    float number = 0.0f;
    if (!ReadRegisterField(data, length, start_address, &raw, nullptr)) return false;
    if (!VariableNumberText::ToFloat(value, &number)) return false;
    // An exact comparison in single precision, with no tolerance; a NaN pattern equals nothing.
    return PatternToFloat(raw) == number;
}

bool VariableFloat::CompareBit(const unsigned char*, std::int32_t, std::int32_t, const std::string&) const {
    return false;
}

std::int32_t VariableFloat::SetValue(const std::string& value, unsigned char* buffer, std::int32_t buffer_size,
                                     std::int32_t offset) const {
    float number = 0.0f;
    // Room and text are both checked before anything is written, so a refused text leaves the
    // buffer untouched and returns 0.
    if (!Fits(buffer, buffer_size, offset, kFloatSize) || !VariableNumberText::ToFloat(value, &number)) return 0;
    std::uint32_t pattern = 0;
    std::memcpy(&pattern, &number, sizeof(pattern));
    return WriteUnsigned(pattern, kFloatSize, buffer, buffer_size, offset) ? kFloatSize : 0;
}

std::int32_t VariableFloat::GetIntValue(const unsigned char*, std::int32_t, std::int32_t, std::int32_t*) const {
    return 0;
}

std::unique_ptr<Variableinformation> VariableFloat::Clone() const { return CloneAs<VariableFloat>(); }

}  // namespace orvf
