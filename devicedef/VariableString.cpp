/*
 * Handles fields whose value is text, taken either from the text kept for the variable or from the
 * reply's bytes. Handing on a number, testing a bit and checking errors start from the kept text,
 * so it has to be set before they are called; while it is empty they do nothing or answer false.
 * Only the text comparison falls back to the bytes.
 */
#include "devicedef/VariableString.h"

#include <cstdint>
#include <limits>

#include "devicedef/DeviceDefinitionNames.h"
#include "foundation/StringUtil.h"

namespace orvf {

VariableString::~VariableString() = default;

std::int32_t VariableString::GetSize() const {
    const std::int64_t number = StringUtil::ToInt(GetNumber());
    if (number <= 0) return 0;
    // Doubled in 64 bits, so a Number of 1073741824 is held at the int32 maximum and does not
    // wrap.
    const std::int64_t size = number * 2;
    return size > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                           : static_cast<std::int32_t>(size);
}

void VariableString::ReceiveValue(DeviceOperationInterface* device, const unsigned char*, std::int32_t,
                                  std::int32_t) const {
    std::string text = GetReceivedText();
    if (text.empty()) return;
    // A unit or other non-digits at the end go: "123.4kW" is 123.4.
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] < '0' || text[end - 1] > '9')) --end;
    text = StringUtil::Trim(text.substr(0, end));
    std::int32_t error = 0;
    const double value = StringUtil::ToDouble(text, &error);
    // A text that does not convert hands on nothing, not a zero.
    if (error != 0) return;
    HandOn(device, value);
}

std::string VariableString::GetStringValue(const unsigned char* data, std::int32_t length,
                                           std::int32_t start_address) const {
    const std::int64_t distance = static_cast<std::int64_t>(GetAddress()) - start_address;
    if (data == nullptr || distance < 0 || length < 0) return std::string();
    const std::int64_t position = distance * 2;
    const std::int32_t size = GetSize();
    // The whole field must lie inside even if a NUL ends the text early: Address 3, start 1 and
    // Number 2 take bytes 4 to 7 and need a length of 8.
    if (position + size > static_cast<std::int64_t>(length)) return std::string();
    std::string text;
    for (std::int32_t i = 0; i < size && data[position + i] != 0; ++i) {
        text.push_back(static_cast<char>(data[position + i]));
    }
    return text;
}

bool VariableString::CompareValue(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                  const std::string& value) const {
    std::string text = GetReceivedText();
    if (text.empty()) text = GetStringValue(data, length, start_address);
    // An empty text matches nothing, not even an empty value.
    return !text.empty() && text == value;
}

bool VariableString::CompareBit(const unsigned char*, std::int32_t, std::int32_t, const std::string& bit) const {
    const std::string text = GetReceivedText();
    if (text.empty()) return false;
    std::int32_t error = 0;
    const std::int32_t number = StringUtil::ToInt(text, &error);
    const std::int32_t n = StringUtil::ToInt(bit, &error);
    if (error != 0 || n < 1 || n > 32) return false;
    // Bit 1 is the lowest: "5" has bits 1 and 3 set. The unsigned cast lets bit 32 of a negative
    // number be tested.
    return ((static_cast<std::uint32_t>(number) >> (n - 1)) & 1u) != 0;
}

void VariableString::CheckError(const unsigned char* data, std::int32_t length, std::int32_t start_address,
                                VariableList& occurred, VariableList& cleared,
                                const std::shared_ptr<Variableinformation>& self) const {
    const std::string text = GetReceivedText();
    if (text.empty()) return;
    if (!GetErrorCodeListName().empty()) {
        // CompareValue finds the same received text and judges each listed code by it.
        CheckErrorCodeList(data, length, start_address, occurred, cleared);
        return;
    }
    // The reply's text is the error code: a record of its own, since the
    // definition is shared with other devices.
    (void)self;
    // The null arguments keep the level and description from the definition.
    occurred.push_back(MakeErrorRecord(text, nullptr, nullptr));
}

// ErrLevel alone is enough here, while the base also wants an ErrCode: for this type the code
// arrives with the reply.
bool VariableString::HasErrorInfo() const { return !GetErrLevel().empty() || !GetErrorCodeListName().empty(); }

std::unique_ptr<Variableinformation> VariableString::Clone() const { return CloneAs<VariableString>(); }

}  // namespace orvf
