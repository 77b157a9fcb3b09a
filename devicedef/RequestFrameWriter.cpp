/*
 * Builds a request buffer: two bytes of frame length, then the frame. Write adds up the field
 * widths, allocates once, lets the fields write one after another at the current end, and fills in
 * the length last, when it is known. Each field is told the room left and the bytes before it, so
 * a check field must stand behind the bytes it covers.
 */
#include "devicedef/RequestFrameWriter.h"

#include <cstring>

#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/Query.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/CheckSum.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"

namespace orvf {

namespace {

const std::string kTag = "DevPcUtil";

std::int64_t FieldWidth(const Variableinformation& field, RequestFrameWriter::Sizing sizing) {
    const std::int32_t width = sizing == RequestFrameWriter::Sizing::kBySize ? field.GetSize() : field.GetLength();
    // A field of negative width (a string of negative Number) takes no room.
    return width < 0 ? 0 : width;
}

void LogTooLong(DeviceOperationInterface* device, std::int64_t length) {
    LoggerLog::Error(kTag, "[" + device->GetDeviceId() + "] Query dat too long. len[" + std::to_string(length) +
                               "] max[" + std::to_string(RequestFrameWriter::kMaxRequestBytes) + "]");
}

}  // namespace

bool RequestFrameWriter::IsStandardField(const std::string& name) {
    return name == kFrameHeader || name == kFrameSlaveAddress || name == kFrameFunction || name == kFrameAddress ||
           name == kFrameNumber || name == kFrameErrorCheck || name == kFrameTrailler;
}

// Covers the first length bytes of the frame. An unknown kind or a negative length gives null, and
// the caller then writes no check.
std::shared_ptr<ByteDataHolder> RequestFrameWriter::AsciiBlockCheck(const std::string& kind,
                                                                    const unsigned char* frame, std::int32_t length) {
    if (length < 0) return nullptr;
    const auto count = static_cast<std::uint32_t>(length);
    if (StringUtil::CompareIgnoreCase(kind, "BCC-1") == 0) {
        auto check = std::make_shared<ByteDataHolder>(1);
        check->data[0] = CheckSum::Xor7Bit(frame, count);
        return check;
    }
    if (StringUtil::CompareIgnoreCase(kind, "BCC-2") == 0) return CheckSum::SumHexFromSecondByte(frame, count, 1);
    if (StringUtil::CompareIgnoreCase(kind, "BCC-3") == 0) return CheckSum::SumHex(frame, count, 1);
    if (StringUtil::CompareIgnoreCase(kind, "BCC-4") == 0) return CheckSum::Xor7BitHex(frame, count, 1);
    return nullptr;
}

std::shared_ptr<ByteDataHolder> RequestFrameWriter::Write(DeviceOperationInterface* device,
                                                          const std::string& protocol,
                                                          const std::string& error_check_kind, const Query& query,
                                                          const VariableList& fields, Sizing sizing,
                                                          Variant variant) {
    if (device == nullptr) return nullptr;
    const auto takes_part = [variant](const Variableinformation& field) {
        return !field.IsNone() && (variant != Variant::kBasic || IsStandardField(field.GetName()));
    };
    // Starts at 2 for the length bytes: fields of 1, 1, 2, 2 and 2 bytes give 10, which leaves 8
    // for the frame. Fields that the basic variant skips are counted too, so the buffer may be
    // larger than the frame.
    std::int64_t size = 2;
    for (const auto& field : fields) {
        if (field && !field->IsNone()) size += FieldWidth(*field, sizing);
    }
    // Sized up front so that a definition with absurd widths never gets a
    // large buffer; what is written is checked again below.
    if (size > 2 + kMaxRequestBytes * 64) {
        LogTooLong(device, size - 2);
        return nullptr;
    }
    auto buffer = std::make_shared<ByteDataHolder>(static_cast<std::int32_t>(size));
    unsigned char* frame = buffer->data + 2;
    std::int32_t written = 0;
    std::int32_t left = static_cast<std::int32_t>(size) - 2;
    bool first = true;
    for (const auto& field : fields) {
        if (!field || !takes_part(*field)) continue;
        std::int32_t n = 0;
        if (sizing == Sizing::kByLength && field->IsErrorCheck()) {
            // Taken over what has been written so far, so moving this field in the layout changes
            // the bytes it covers.
            const std::shared_ptr<ByteDataHolder> check = AsciiBlockCheck(error_check_kind, frame, written);
            if (check && check->length > 0 && check->length <= left) {
                std::memcpy(frame + written, check->data, static_cast<std::size_t>(check->length));
                n = check->length;
            }
        } else {
            n = field->WriteRequestField(frame + written, left, device, query, protocol, error_check_kind, frame,
                                         written);
        }
        // A result outside the room left counts as nothing written, which keeps both counters
        // inside the buffer. The next field then starts at the same place.
        if (n < 0 || n > left) n = 0;
        written += n;
        left -= n;
        // The broadcast address goes over the first field's first byte; a
        // first field that wrote nothing leaves it to the next one.
        if (variant == Variant::kBroadcast && first) {
            // The size test makes sure that a frame byte exists. Zeroing inside the loop, not
            // after it, lets a later check field work on the broadcast address.
            if (size > 2) frame[0] = 0;
            first = false;
        }
    }
    // The limit includes the two length bytes. It looks at the bytes really written, which may be
    // far fewer than the widths promised.
    if (written + 2 > kMaxRequestBytes) {
        LogTooLong(device, written);
        return nullptr;
    }
    // Low byte first, as Query::CheckEcho reads it back: a frame of 8 bytes stores 8, then 0. The
    // buffer's own length may be greater, so this count marks where the frame ends.
    buffer->data[0] = static_cast<unsigned char>(written & 0xFF);
    buffer->data[1] = static_cast<unsigned char>((written >> 8) & 0xFF);
    return buffer;
}

}  // namespace orvf
