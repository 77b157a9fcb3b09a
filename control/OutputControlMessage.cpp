/*
 * Builds the request records sent to the daemon and takes its reply records apart, all at fixed
 * byte offsets. A request starts as a zero-filled buffer from Header, and the Write functions then
 * place its fields. The decoders bound the length to their record and read through ByteAt, so a
 * short reply still yields a complete record. No state is kept between calls; ReadType and
 * ReplySize give a caller the type and expected length needed to choose a decoder.
 */
#include "control/OutputControlMessage.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/TextCleaner.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

using Message = OutputControlMessage;

// The bounds check behind the readers: a null pointer or an offset past the end gives 0. A missing
// field therefore looks like a real zero, and only the received length tells them apart.
std::uint8_t ByteAt(const std::uint8_t* data, std::size_t length, std::size_t offset) {
    return (data != nullptr && offset < length) ? data[offset] : 0;
}

// The size field counts the whole record, header included. Zero filling matters because bytes no
// writer touches are sent as they are.
Message::Bytes Header(std::size_t size, std::int32_t type) {
    Message::Bytes bytes(size, 0);
    Message::WriteInt32(bytes, 0, static_cast<std::int32_t>(size));
    Message::WriteInt32(bytes, 4, type);
    return bytes;
}

}  // namespace

void OutputControlMessage::WriteInt32(Bytes& buffer, std::size_t offset, std::int32_t value) {
    // A field that would cross the end is dropped whole, leaving the buffer unchanged and
    // reporting nothing.
    if (offset + 4 > buffer.size()) return;
    const auto bits = static_cast<std::uint32_t>(value);
    // The lowest byte goes first: 291 (0x123) becomes 23 01 00 00.
    for (std::size_t i = 0; i < 4; ++i) buffer[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void OutputControlMessage::WriteDouble(Bytes& buffer, std::size_t offset, double value) {
    if (offset + 8 > buffer.size()) return;
    std::uint64_t bits = 0;
    // Copying the bits into an integer lets the shifts below fix the byte order on any host.
    std::memcpy(&bits, &value, sizeof(bits));
    for (std::size_t i = 0; i < 8; ++i) buffer[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void OutputControlMessage::WriteText(Bytes& buffer, std::size_t offset, std::size_t width, const std::string& text) {
    // A zero width must leave here, since width - 1 would wrap to a huge count.
    if (width == 0 || offset + width > buffer.size()) return;
    // The cut counts bytes, so a 27-byte field keeps 26 and a multi-byte character may be split.
    const std::size_t count = std::min(text.size(), width - 1);
    // Clearing the whole field first supplies the closing NUL and removes leftovers of a longer
    // earlier text.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
              buffer.begin() + static_cast<std::ptrdiff_t>(offset + width), 0);
    std::memcpy(buffer.data() + offset, text.data(), count);
}

std::unique_ptr<TimeStamp> OutputControlMessage::ParseTargetTime(const std::string& text) {
    if (text.empty()) return nullptr;
    try {
        return TimeStamp::ParseCompact(text);
    } catch (const std::exception&) {
        // A malformed time becomes the same null as an empty one, so callers need a single check.
        return nullptr;
    }
}

std::int32_t OutputControlMessage::ReadInt32(const std::uint8_t* data, std::size_t length, std::size_t offset) {
    std::uint32_t bits = 0;
    // Each byte is widened to unsigned before shifting; otherwise a high byte moved by 24 would
    // run into the sign bit of int.
    for (std::size_t i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(ByteAt(data, length, offset + i)) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// Any bit pattern passes through, NaN and infinity included, so the caller must check the value
// before using it.
double OutputControlMessage::ReadDouble(const std::uint8_t* data, std::size_t length, std::size_t offset) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(ByteAt(data, length, offset + i)) << (8 * i);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string OutputControlMessage::ReadText(const std::uint8_t* data, std::size_t length, std::size_t offset,
                                           std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width; ++i) {
        const std::uint8_t byte = ByteAt(data, length, offset + i);
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

bool OutputControlMessage::FitsTextField(const std::string& text, std::size_t width) {
    // One byte is reserved for the NUL: in a field of 27, 26 bytes fit and 27 do not. An empty
    // text fits.
    if (width == 0 || text.size() > width - 1) return false;
    for (const char c : text) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
        // be refused as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

OutputControlMessage::Bytes OutputControlMessage::HeaderRequest(std::int32_t type) {
    return Header(kHeaderSize, type);
}

OutputControlMessage::Bytes OutputControlMessage::CheckPlantIdRequest(const std::string& plant_id,
                                                                      const std::string& server_url) {
    Bytes bytes = Header(kCheckPlantIdSize, kTypeCheckPlantId);
    WriteText(bytes, 8, kPlantIdField, plant_id);
    // The URL follows the 27-byte id at 8 + 27 = 35 and ends at 35 + 256 = 291, the record size.
    WriteText(bytes, 35, kUrlField, server_url);
    return bytes;
}

OutputControlMessage::Bytes OutputControlMessage::UpdateFixedScheduleRequest(const std::string& path,
                                                                             bool overwrite) {
    Bytes bytes = Header(kUpdateFixedScheduleSize, kTypeUpdateFixedSchedule);
    WriteText(bytes, 8, kPathField, path);
    // The flag is the last byte, after the path (8 + 256 = 264). This index is unchecked and
    // relies on the record size being 265.
    bytes[264] = overwrite ? 1 : 0;
    return bytes;
}

OutputControlMessage::Bytes OutputControlMessage::TargetPowerRequest(std::int32_t type, double certified_capacity) {
    Bytes bytes = Header(kTargetPowerRequestSize, type);
    WriteDouble(bytes, 8, certified_capacity);
    return bytes;
}

OutputControlMessage::Bytes OutputControlMessage::SendScheduleReply(std::int32_t type, std::int32_t result) {
    Bytes bytes = Header(kSendScheduleReplySize, type);
    WriteInt32(bytes, 8, result);
    return bytes;
}

std::size_t OutputControlMessage::ReplySize(std::int32_t type) {
    switch (type) {
        case kTypeUpdateSchedule:
        case kTypeCheckPlantId:
        case kTypeChangeSettingNotify:
        case kTypeFlushLog:
            return kResultReplySize;
        case kTypeUpdateFixedSchedule:
            return kFixedScheduleReplySize;
        case kTypeCurrentTargetPower:
        case kTypeNextTargetPower:
            return kTargetPowerReplySize;
        default:
            // Zero marks a type without a reply record, which includes the schedule announcement,
            // type 1.
            return 0;
    }
}

std::int32_t OutputControlMessage::ReadType(const std::uint8_t* data, std::size_t length) {
    return ReadInt32(data, length, 4);
}

OutputControlResultRecord OutputControlMessage::DecodeResult(const std::uint8_t* data, std::size_t length) {
    // Bytes received beyond the record stay out of reach of the field reads. The decoded size
    // field is passed on as sent, not compared with the length.
    length = std::min(length, kResultReplySize);
    OutputControlResultRecord record;
    record.size = ReadInt32(data, length, 0);
    record.type = ReadInt32(data, length, 4);
    record.result = ReadInt32(data, length, 8);
    record.code = ReadInt32(data, length, 12);
    record.message = TextCleaner::Clean(ReadText(data, length, 16, kMessageField));
    return record;
}

ResponseUpdateFixedSchedule_ OutputControlMessage::DecodeFixedSchedule(const std::uint8_t* data, std::size_t length) {
    length = std::min(length, kFixedScheduleReplySize);
    ResponseUpdateFixedSchedule_ record;
    record.size = ReadInt32(data, length, 0);
    record.type = ReadInt32(data, length, 4);
    record.plant_id = TextCleaner::Clean(ReadText(data, length, 8, kPlantIdField));
    // The id field ends at 35, so the integers here sit at odd offsets and must be assembled
    // bytewise.
    record.result = ReadInt32(data, length, 35);
    record.code = ReadInt32(data, length, 39);
    record.message = TextCleaner::Clean(ReadText(data, length, 43, kMessageField));
    return record;
}

OutputControlTargetRecord OutputControlMessage::DecodeTarget(const std::uint8_t* data, std::size_t length) {
    length = std::min(length, kTargetPowerReplySize);
    OutputControlTargetRecord record;
    record.size = ReadInt32(data, length, 0);
    record.type = ReadInt32(data, length, 4);
    record.power = ReadDouble(data, length, 8);
    // Fourteen digits and a NUL fill the 15 bytes, which puts the status at 16 + 15 = 31.
    record.time = TextCleaner::Clean(ReadText(data, length, 16, kTimeField));
    record.status = ReadInt32(data, length, 31);
    record.reserved = ReadInt32(data, length, 35);
    record.detail = TextCleaner::Clean(ReadText(data, length, 39, kMessageField));
    return record;
}

}  // namespace orvf
