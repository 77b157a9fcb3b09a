/*
 * Turns the raw bytes of a property value into fixed-width integers. The public converters differ
 * in the width they demand, the name they log and the type they cast to; one helper does the size
 * check and the byte assembly for all of them.
 */
#include "echonet/EchonetVariableUtility.h"

#include <string>

#include "foundation/ByteDataHolder.h"
#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const std::string kTag = "ENVarUtl";

// The bytes as an unsigned number, least significant first, when the holder
// has exactly `size` of them; 0 otherwise (a Debug line unless it is empty).
std::uint32_t Bytes(const std::shared_ptr<ByteDataHolder>& data, std::int32_t size, const char* operation) {
    if (!data || data->length <= 0 || data->data == nullptr) return 0;
    if (data->length != size) {
        LoggerLog::Debug(kTag, std::string(operation) + " : Incorrect size");
        return 0;
    }
    // Starts at the last byte, so data[0] ends up in the low 8 bits: the bytes 34 12 give 0x12,
    // then 0x1234.
    std::uint32_t value = 0;
    for (std::int32_t i = size - 1; i >= 0; --i) value = (value << 8) | data->data[i];
    return value;
}

}  // namespace

std::int16_t EchonetVariableUtility::ConvertToShort(const std::shared_ptr<ByteDataHolder>& data) {
    // The cast to 16 bits comes first, then the sign is applied: FF FF is 65535 and becomes -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(Bytes(data, 2, "ConvertToShort")));
}

std::int32_t EchonetVariableUtility::ConvertToLong(const std::shared_ptr<ByteDataHolder>& data) {
    return static_cast<std::int32_t>(Bytes(data, 4, "ConvertToLong"));
}

std::uint8_t EchonetVariableUtility::ConvertTochar(const std::shared_ptr<ByteDataHolder>& data) {
    return static_cast<std::uint8_t>(Bytes(data, 1, "ConvertTochar"));
}

std::uint16_t EchonetVariableUtility::ConvertToUshort(const std::shared_ptr<ByteDataHolder>& data) {
    return static_cast<std::uint16_t>(Bytes(data, 2, "ConvertToUshort"));
}

std::uint32_t EchonetVariableUtility::ConvertToUlong(const std::shared_ptr<ByteDataHolder>& data) {
    return Bytes(data, 4, "ConvertToUlong");
}

}  // namespace orvf
