/*
 * Turns messages into header and payload bytes and back, and moves them over a LocalSocket. Send
 * encodes into one buffer and writes it whole; Receive reads the fixed header first, has it
 * checked, and only then reads the payload length it announces. Both return false with a code in
 * *error.
 */
#include "platform/BoardSocketProtocol.h"

#include <algorithm>
#include <cerrno>

namespace orvf {

namespace {

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Shifts the unsigned form, so negative values keep their bit pattern: -2 goes out as FE FF FF FF.
void PutI32(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::uint16_t GetU16(const std::uint8_t* in) { return static_cast<std::uint16_t>(in[0] | (in[1] << 8)); }

std::int32_t GetI32(const std::uint8_t* in) {
    std::uint32_t bits = 0;
    // Each byte is widened to unsigned before the shift; as an int, a top byte of 0x80 or more
    // would reach the sign bit.
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// A peer that closes in the middle of a message (or before it) has gone.
bool ReadAll(LocalSocket& socket, std::uint8_t* buffer, std::size_t size, LocalSocket::Deadline deadline,
             int* error) {
    std::size_t received = 0;
    if (!socket.ReadFull(buffer, size, deadline, &received)) {
        *error = socket.Error();
        return false;
    }
    // ReadFull also succeeds when the peer closes early, so only the short count shows it.
    if (received < size) {
        *error = ECONNRESET;
        return false;
    }
    return true;
}

}  // namespace

bool BoardSocketProtocol::IsKnownOp(std::uint8_t op) {
    return (op >= kStartContacts && op <= kResetAllStopCommands) || op == kSubscribe || op == kContactEvent ||
           op == kAnalogEvent;
}

std::vector<std::uint8_t> BoardSocketProtocol::Encode(const Message& message) {
    // A longer payload is cut, not refused: 300 bytes go out as 256, and the length field says 256
    // too, so the receiver stays in step.
    const std::size_t length = message.payload.size() > kMaxPayload ? kMaxPayload : message.payload.size();
    std::vector<std::uint8_t> out(kHeaderSize + length, 0);
    PutU16(out, 0, kMagic);
    out[2] = message.op;
    out[3] = message.library;
    PutI32(out, 4, message.a);
    PutI32(out, 8, message.b);
    PutU16(out, 12, static_cast<std::uint16_t>(length));
    std::copy(message.payload.begin(), message.payload.begin() + static_cast<std::ptrdiff_t>(length),
              out.begin() + kHeaderSize);
    return out;
}

bool BoardSocketProtocol::DecodeHeader(const std::uint8_t* header, Message* message, std::size_t* payload_length) {
    // All checks come before the first assignment, so a refused header leaves the message as it
    // was.
    if (GetU16(header) != kMagic || !IsKnownOp(header[2]) || header[3] > 1 || GetU16(header + 14) != 0) return false;
    const std::size_t length = GetU16(header + 12);
    if (length > kMaxPayload) return false;
    message->op = header[2];
    message->library = header[3];
    message->a = GetI32(header + 4);
    message->b = GetI32(header + 8);
    message->payload.clear();
    *payload_length = length;
    return true;
}

bool BoardSocketProtocol::Send(LocalSocket& socket, const Message& message, LocalSocket::Deadline deadline,
                               int* error) {
    const std::vector<std::uint8_t> bytes = Encode(message);
    // A failed write may have sent part of the message, so the stream can't carry another one
    // after it.
    if (socket.WriteAll(bytes.data(), bytes.size(), deadline)) return true;
    *error = socket.Error();
    return false;
}

bool BoardSocketProtocol::Receive(LocalSocket& socket, Message* message, LocalSocket::Deadline deadline,
                                  int* error) {
    std::uint8_t header[kHeaderSize];
    std::size_t length = 0;
    if (!ReadAll(socket, header, sizeof header, deadline, error)) return false;
    if (!DecodeHeader(header, message, &length)) {
        *error = kErrorProtocol;
        return false;
    }
    message->payload.resize(length);
    // The payload shares the header's deadline. If this read fails, the message already holds the
    // new header fields, so callers must not use it after false.
    return length == 0 || ReadAll(socket, message->payload.data(), length, deadline, error);
}

}  // namespace orvf
