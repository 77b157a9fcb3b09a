#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class TimeStamp;

// The result reply of the output-control daemon (types 2, 3, 5 and 8).
struct OutputControlResultRecord {
    std::int32_t size = 0;
    std::int32_t type = 0;
    std::int32_t result = 0;
    std::int32_t code = 0;
    std::string message;
};
using ResponseUpdateOutputControlSchedule_ = OutputControlResultRecord;
using ResponseCheckPlantId_ = OutputControlResultRecord;
using ResponseChangeSettingNotify_ = OutputControlResultRecord;
using ResponseFlushLog_ = OutputControlResultRecord;

// The reply to a fixed-schedule update (type 4).
struct ResponseUpdateFixedSchedule_ {
    std::int32_t size = 0;
    std::int32_t type = 0;
    std::string plant_id;
    std::int32_t result = 0;
    std::int32_t code = 0;
    std::string message;
};

// The reply to a target-power question (types 6 and 7).
struct OutputControlTargetRecord {
    std::int32_t size = 0;
    std::int32_t type = 0;
    double power = 0.0;
    std::string time;  // "%Y%m%d%H%M%S" UTC, empty when the daemon has none
    std::int32_t status = 0;
    std::int32_t reserved = 0;
    std::string detail;
};
using ResponseCurrentTargetPower_ = OutputControlTargetRecord;
using ResponseNextTargetPower_ = OutputControlTargetRecord;

// The records exchanged with the output-control daemon, written and read
// byte by byte: the daemon's records are packed, with 32-bit and 64-bit
// fields at odd offsets, little-endian whatever this machine is. A reader
// is given what arrived and reads bytes that did not arrive as 0; a text
// ends at its first NUL or at the end of its field.
class OutputControlMessage {
public:
    static constexpr std::int32_t kRequestTypeSendSchedule = 1;
    static constexpr std::int32_t kTypeUpdateSchedule = 2;
    static constexpr std::int32_t kTypeCheckPlantId = 3;
    static constexpr std::int32_t kTypeUpdateFixedSchedule = 4;
    static constexpr std::int32_t kTypeChangeSettingNotify = 5;
    static constexpr std::int32_t kTypeCurrentTargetPower = 6;
    static constexpr std::int32_t kTypeNextTargetPower = 7;
    static constexpr std::int32_t kTypeFlushLog = 8;

    static constexpr std::size_t kHeaderSize = 8;
    static constexpr std::size_t kCheckPlantIdSize = 291;
    static constexpr std::size_t kUpdateFixedScheduleSize = 265;
    static constexpr std::size_t kTargetPowerRequestSize = 16;
    static constexpr std::size_t kResultReplySize = 144;
    static constexpr std::size_t kFixedScheduleReplySize = 171;
    static constexpr std::size_t kTargetPowerReplySize = 167;
    static constexpr std::size_t kSendScheduleReplySize = 12;
    // What the logger reads of one reply at most.
    static constexpr std::size_t kReceiveBufferSize = 512;

    static constexpr std::size_t kPlantIdField = 27;
    static constexpr std::size_t kUrlField = 256;
    static constexpr std::size_t kPathField = 256;
    static constexpr std::size_t kTimeField = 15;
    static constexpr std::size_t kMessageField = 128;

    // Results of the logger's reply to a schedule announcement.
    static constexpr std::int32_t kSendScheduleSent = 0;
    static constexpr std::int32_t kSendScheduleFailed = 1;
    static constexpr std::int32_t kSendScheduleNothingUnsent = 4;
    static constexpr std::int32_t kSendScheduleNoInfo = 8;

    using Bytes = std::vector<std::uint8_t>;

    // Whether the text goes into a zero-terminated field of that width as it
    // is: neither cut nor holding a control character.
    static bool FitsTextField(const std::string& text, std::size_t width);

    // Requests of the logger.
    static Bytes HeaderRequest(std::int32_t type);
    static Bytes CheckPlantIdRequest(const std::string& plant_id, const std::string& server_url);
    static Bytes UpdateFixedScheduleRequest(const std::string& path, bool overwrite);
    static Bytes TargetPowerRequest(std::int32_t type, double certified_capacity);
    // The logger's reply to an announcement.
    static Bytes SendScheduleReply(std::int32_t type, std::int32_t result);

    // The size of the reply record of a reply type; 0 for a type that has
    // none.
    static std::size_t ReplySize(std::int32_t type);

    // The type field of what arrived.
    static std::int32_t ReadType(const std::uint8_t* data, std::size_t length);
    static OutputControlResultRecord DecodeResult(const std::uint8_t* data, std::size_t length);
    static ResponseUpdateFixedSchedule_ DecodeFixedSchedule(const std::uint8_t* data, std::size_t length);
    static OutputControlTargetRecord DecodeTarget(const std::uint8_t* data, std::size_t length);

    // The start time of a target reply ("%Y%m%d%H%M%S", UTC); null for an
    // empty text or one that names no time.
    static std::unique_ptr<TimeStamp> ParseTargetTime(const std::string& text);

    static std::int32_t ReadInt32(const std::uint8_t* data, std::size_t length, std::size_t offset);
    static double ReadDouble(const std::uint8_t* data, std::size_t length, std::size_t offset);
    static std::string ReadText(const std::uint8_t* data, std::size_t length, std::size_t offset, std::size_t width);
    // The writers need the field inside the buffer.
    static void WriteInt32(Bytes& buffer, std::size_t offset, std::int32_t value);
    static void WriteDouble(Bytes& buffer, std::size_t offset, double value);
    // At most width - 1 bytes: the field always ends with a NUL.
    static void WriteText(Bytes& buffer, std::size_t offset, std::size_t width, const std::string& text);
};

}  // namespace orvf
