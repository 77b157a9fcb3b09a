/*
 * Writes Modbus RTU request frames and decides whether a reply is acceptable. The three request
 * builders hand over to RequestFrameWriter and differ only in the variant they ask for. Replies go
 * through CheckModbusReply, which walks the layout fields with one running byte position: the byte
 * count field fixes the length of the later data field, and the error check field is compared over
 * the bytes before it. The field order in the layout therefore has to match the byte order of the
 * reply.
 */
#include "devicedef/DeviceProtocolModbusRTU.h"

#include <cstring>

#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/RequestFrameWriter.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/CheckSum.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"

namespace orvf {

namespace {

const std::string kRtuTag = "DevPcModRTU";
const std::string kTcpTag = "DevPcModTCP";
// A Modbus device signals an exception by setting this bit in the function code it returns:
// function 0x03 comes back as 0x83, and 0x83 & 0x80 is not zero.
constexpr std::int32_t kExceptionFlag = 0x80;

// The field's value read at byte position pos of the reply (its own type's
// reading, start address 0); error set when it does not lie in the reply.
std::int32_t ReadAt(const Variableinformation& field, std::int32_t pos, const unsigned char* data,
                    std::int32_t length, std::int32_t* error) {
    *error = 0;
    return field.GetIntValueAt(data, length, pos, error);
}

}  // namespace

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusRTU::CreateQueryData(DeviceOperationInterface* device,
                                                                         const std::string& protocol,
                                                                         const std::string& error_check_kind,
                                                                         const Query& query,
                                                                         const VariableList& fields) {
    return RequestFrameWriter::Write(device, protocol, error_check_kind, query, fields,
                                     RequestFrameWriter::Sizing::kBySize, RequestFrameWriter::Variant::kOrdinary);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusRTU::CreateBroadcastQueryData(
    DeviceOperationInterface* device, const std::string& protocol, const std::string& error_check_kind,
    const Query& query, const VariableList& fields) {
    return RequestFrameWriter::Write(device, protocol, error_check_kind, query, fields,
                                     RequestFrameWriter::Sizing::kBySize, RequestFrameWriter::Variant::kBroadcast);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusRTU::CreateBasicQueryData(DeviceOperationInterface* device,
                                                                              const std::string& protocol,
                                                                              const std::string& error_check_kind,
                                                                              const Query& query,
                                                                              const VariableList& fields) {
    return RequestFrameWriter::Write(device, protocol, error_check_kind, query, fields,
                                     RequestFrameWriter::Sizing::kBySize, RequestFrameWriter::Variant::kBasic);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolModbusRTU::ComputeCheck(const std::string& error_check_kind,
                                                                      const unsigned char* data, std::int32_t length) {
    // A negative length would turn into a huge unsigned count in the cast below, so it ends here
    // with null.
    if (length < 0) return nullptr;
    const auto count = static_cast<std::uint32_t>(length);
    if (StringUtil::CompareIgnoreCase(error_check_kind, kFrameFCS) == 0) return CheckSum::Crc16X25(data, count);
    if (StringUtil::CompareIgnoreCase(error_check_kind, kFrameFCC) == 0) {
        auto check = std::make_shared<ByteDataHolder>(1);
        check->data[0] = CheckSum::XorBcc(data, count);
        return check;
    }
    return CheckSum::Crc16Modbus(data, count);
}

bool DeviceProtocolModbusRTU::CheckMatches(const std::string& error_check_kind, const unsigned char* data,
                                           std::int32_t covered, std::int32_t length) {
    // covered == length is refused too, so at least one byte stands at data + covered and at[0]
    // can be read in each branch below. covered == 0 passes and compares against the check of no
    // bytes.
    if (data == nullptr || covered < 0 || covered >= length) return false;
    const auto count = static_cast<std::uint32_t>(covered);
    const unsigned char* at = data + covered;
    const std::int32_t rest = length - covered;
    if (StringUtil::CompareIgnoreCase(error_check_kind, kFrameFCS) == 0) {
        const std::uint16_t crc = static_cast<std::uint16_t>(CheckSum::Crc16X25Raw(data, count) ^ 0xFFFF);
        // rest >= 2 is tested first, so at[1] is not read when only one byte is left. A CRC of
        // 0x1234 matches the bytes 34 12.
        return rest >= 2 && at[0] == (crc & 0xFF) && at[1] == (crc >> 8);
    }
    if (StringUtil::CompareIgnoreCase(error_check_kind, kFrameFCC) == 0) {
        return at[0] == CheckSum::XorBcc(data, count);
    }
    const std::uint16_t crc = CheckSum::Crc16ModbusValue(data, count);
    return rest >= 2 && at[0] == (crc & 0xFF) && at[1] == (crc >> 8);
}

bool DeviceProtocolModbusRTU::HasValidCheck(const std::string& error_check_kind, const unsigned char* data,
                                            std::int32_t length) {
    if (data == nullptr || length <= 0) return false;
    const bool fcc = StringUtil::CompareIgnoreCase(error_check_kind, kFrameFCC) == 0;
    // Must agree with the number of bytes CheckMatches compares for the kind, since it fixes where
    // the check starts: an 8-byte reply has it at offset 7 for FCC and at offset 6 otherwise.
    const std::int32_t check_length = fcc ? 1 : 2;
    if (length < check_length) return false;
    return CheckMatches(error_check_kind, data, length - check_length, length);
}

std::unique_ptr<FrameCheckResult> DeviceProtocolModbusRTU::CheckResponseData(
    DeviceOperationInterface* device, const std::string& /*protocol*/, const std::string& error_check_kind,
    const unsigned char* data, std::int32_t length, const VariableList& fields, std::int32_t /*start_address*/) {
    return CheckModbusReply(device, error_check_kind, data, length, fields, false);
}

std::unique_ptr<FrameCheckResult> DeviceProtocolModbusRTU::CheckModbusReply(DeviceOperationInterface* device,
                                                                            const std::string& error_check_kind,
                                                                            const unsigned char* data,
                                                                            std::int32_t length,
                                                                            const VariableList& fields, bool tcp) {
    auto result = std::make_unique<FrameCheckResult>();
    // RTU replies count as good only once their check has matched.
    result->frame_error_ = !tcp;
    // Missing data is treated as an empty reply, so the walk takes the pos >= length path and data
    // is not dereferenced.
    if (data == nullptr || length < 0) length = 0;
    const std::string& tag = tcp ? kTcpTag : kRtuTag;
    const std::int32_t slave_address = device->GetSlaveAddress();
    // Built only for a line that is written: most replies are good.
    const auto slave_prefix = [slave_address] { return "[" + std::to_string(slave_address) + "] "; };
    // pos is the offset of the next unread byte; count stays 0 until a byte count field has been
    // read. With one-byte address, function and count fields, the RTU reply 01 03 02 00 0A plus
    // two check bytes gives count 2 at pos 2, data at pos 3, the check at pos 5 and a frame length
    // of 7.
    std::int32_t pos = 0;
    std::int32_t count = 0;
    // Ends the walk, with frame_length_ set to the offset of the field that failed. result is
    // moved out, so the value has to be returned at once and result not touched again.
    const auto fail = [&](const std::string& message) {
        LoggerLog::Debug(tag, message);
        result->frame_error_ = true;
        result->frame_length_ = pos;
        return std::move(result);
    };
    for (const auto& field : fields) {
        if (!field || field->IsNone()) continue;
        const std::int32_t size = field->GetSize() < 0 ? 0 : field->GetSize();
        // The data announced by the byte count must lie in the reply, also
        // when the reply ends right before it.
        if (field->IsData() && count != 0) {
            const std::int32_t rest = length - pos;
            // Comparing with the rest avoids the sum pos + count, which could overflow for a large
            // count. When pos has already passed the end, rest is negative and a positive count
            // fails.
            if (count < 0 || count > rest) {
                return fail("[" + device->GetDeviceId() + "] Byte count over rcv dat. count[" +
                            std::to_string(count) + "] rest[" + std::to_string(rest) + "]");
            }
            result->data_ = data + pos;
            result->data_length_ = count;
            pos += count;
            continue;
        }
        if (pos >= length) {
            // A check that the reply does not hold has not matched.
            if (!tcp && field->IsErrorCheck()) return fail(slave_prefix() + "Err chk not match.");
            continue;
        }
        std::int32_t error = 0;
        if (field->IsByteCount()) {
            count = ReadAt(*field, pos, data, length, &error);
        } else if (field->IsSlaveAddress() && !tcp) {
            const std::int32_t got = ReadAt(*field, pos, data, length, &error);
            if (got != slave_address) {
                return fail("SlaveAddr is not match " + std::to_string(slave_address) + ":" + std::to_string(got));
            }
        } else if (field->IsFunction()) {
            const std::int32_t function = ReadAt(*field, pos, data, length, &error);
            if (error == 0 && (function & kExceptionFlag) != 0) {
                const std::string code = pos + 1 < length ? std::to_string(data[pos + 1]) : std::string("none");
                return fail("[" + device->GetDeviceId() + "] Exception reply. Function[" + std::to_string(function) +
                            "] ExceptionCode[" + code + "]");
            }
        } else if (field->IsErrorCheck() && !tcp) {
            // pos is the number of bytes already consumed, so the check covers the whole reply
            // before this field. A mismatch does not stop the walk: data and length are still
            // reported, with frame_error_ left as it was.
            if (CheckMatches(error_check_kind, data, pos, length)) {
                result->frame_error_ = false;
            } else {
                LoggerLog::Debug(tag, slave_prefix() + "Err chk not match.");
            }
        }
        // Since pos does not advance, the next field is read where the data would have started:
        // with a one-byte count of 0 at offset 2, a check that follows is expected at offset 3.
        if (field->IsData()) continue;  // no byte count: the data part stays empty
        pos += size;
    }
    // The last field may reach past the end: a two-byte field at offset 6 of a 7-byte reply moves
    // pos to 8, and 7 is reported.
    result->frame_length_ = pos > length ? length : pos;
    return result;
}

}  // namespace orvf
