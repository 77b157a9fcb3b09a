#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/LocalSocket.h"

namespace orvf {

// The wire between the daemon's SocketBoard and the board simulator's board
// socket (tools/board_sim), on a local stream socket.
//
// A connection is either a call connection or an event connection. On a
// call connection the client sends one request and reads its reply before
// the next request. An event connection begins with a kSubscribe request
// and its reply; after that only the server writes: one kContactEvent or
// kAnalogEvent message each time the board announces something, and a
// kContactEvent at once when change records are already pending.
//
// Every message is a 16-byte header, all numbers little-endian, followed by
// `length` payload bytes:
//
//   offset 0  u16 magic 0x4F42
//          2  u8  op (the request's op again in its reply)
//          3  u8  library (0 contact, 1 analog; stop-command ops only)
//          4  i32 a
//          8  i32 b
//         12  u16 length (0 to kMaxPayload)
//         14  u16 zero
//
//   op                       request                    reply a   reply b
//   1  kStartContacts        a event mask               result
//   2  kStopContacts                                    0
//   3  kContactRecordCount                              count
//   4  kNextContactRecord                               0         record
//   5  kStartAnalog                                     result
//   6  kStopAnalog                                      result
//   7  kReadAnalogValue                                 result    value
//   8  kResetPortStopCommands library, a port            result
//   9  kSetUnicast           library, a port, b slot,   result
//                            payload the frame
//   10 kSetTrigger           library, a trigger         result
//   11 kResetAllStopCommands library                    result
//   20 kSubscribe                                       0
//   30 kContactEvent         (server only)              a the library's value
//   31 kAnalogEvent          (server only)              a the input value
//
// Results are the board libraries' own: 0 for success, anything else an
// error code. A message that breaks these rules ends the connection.
class BoardSocketProtocol {
public:
    enum Op : std::uint8_t {
        kStartContacts = 1,
        kStopContacts = 2,
        kContactRecordCount = 3,
        kNextContactRecord = 4,
        kStartAnalog = 5,
        kStopAnalog = 6,
        kReadAnalogValue = 7,
        kResetPortStopCommands = 8,
        kSetUnicast = 9,
        kSetTrigger = 10,
        kResetAllStopCommands = 11,
        kSubscribe = 20,
        kContactEvent = 30,
        kAnalogEvent = 31,
    };

    static constexpr std::uint16_t kMagic = 0x4F42;
    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::size_t kMaxPayload = 256;
    // A Receive that read a message breaking the rules (as EPROTO).
    static constexpr int kErrorProtocol = 71;

    struct Message {
        std::uint8_t op = 0;
        std::uint8_t library = 0;
        std::int32_t a = 0;
        std::int32_t b = 0;
        std::vector<std::uint8_t> payload;
    };

    static bool IsKnownOp(std::uint8_t op);
    static std::vector<std::uint8_t> Encode(const Message& message);
    // False (with *error set) when the bytes break the rules; else the
    // header's fields and the payload length to read next.
    static bool DecodeHeader(const std::uint8_t* header, Message* message, std::size_t* payload_length);

    // One whole message out or in before the deadline. False with *error:
    // the socket's code, or kErrorProtocol for a broken message.
    static bool Send(LocalSocket& socket, const Message& message, LocalSocket::Deadline deadline, int* error);
    static bool Receive(LocalSocket& socket, Message* message, LocalSocket::Deadline deadline, int* error);
};

}  // namespace orvf
