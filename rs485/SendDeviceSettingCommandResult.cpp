#include "rs485/SendDeviceSettingCommandResult.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "devicedef/DeviceOperation.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"

namespace orvf {

namespace {

const std::string kTag = "SndDevSettingCmdRt";

// The function code and the four bytes after it: register address and
// value (function 6), start address and register count (function 16).
constexpr std::int32_t kEchoLength = 5;

// Sent query: int16 frame length, then the frame. Reply slot: int16
// received count, status byte, then the received bytes.
constexpr std::int32_t kSentFrameStart = 2;
constexpr std::int32_t kReplyFrameStart = 3;
// A Modbus RTU frame: slave address, function code. A Modbus TCP frame:
// transaction id, protocol id and length (6 bytes), unit id, function code.
constexpr std::int32_t kRtuFunctionInFrame = 1;
constexpr std::int32_t kTcpFunctionInFrame = 7;

constexpr std::uint8_t kWriteSingleRegister = 6;
constexpr std::uint8_t kWriteMultipleRegisters = 16;

}  // namespace

SendDeviceSettingCommandResult::SendDeviceSettingCommandResult(std::shared_ptr<ByteDataHolder> sent_data,
                                                               const std::string& protocol)
    : sent_data_(std::move(sent_data)), protocol_(protocol), layout_{false, 0, 0} {
    if (protocol_ == kFrameModbusRTU) {
        layout_ = {true, kSentFrameStart + kRtuFunctionInFrame, kReplyFrameStart + kRtuFunctionInFrame};
    } else if (protocol_ == kFrameModbusTCP) {
        layout_ = {true, kSentFrameStart + kTcpFunctionInFrame, kReplyFrameStart + kTcpFunctionInFrame};
    }
}

SendDeviceSettingCommandResult::~SendDeviceSettingCommandResult() = default;

std::unique_ptr<SendDeviceSettingCommandResult> SendDeviceSettingCommandResult::ForDefinition(
    std::shared_ptr<ByteDataHolder> sent_data, const DeviceOperation* definition) {
    return std::make_unique<SendDeviceSettingCommandResult>(std::move(sent_data),
                                                            definition ? definition->GetRS485Mode() : "");
}

bool SendDeviceSettingCommandResult::IsCheckable() const { return layout_.checkable; }

void SendDeviceSettingCommandResult::RefuseProtocol(const char* name) const {
    LoggerLog::Error(kTag, std::string(name) + " protocol [" + protocol_ + "] has no echo check.");
}

bool SendDeviceSettingCommandResult::HasBothSides(const char* name,
                                                  const std::shared_ptr<ByteDataHolder>& reply) const {
    if (!layout_.checkable) {
        RefuseProtocol(name);
        return false;
    }
    if (!sent_data_ || !reply) {
        LoggerLog::Error(kTag, std::string(name) + " dat null");
        return false;
    }
    return true;
}

bool SendDeviceSettingCommandResult::CheckReceivedData(const std::shared_ptr<ByteDataHolder>& reply) {
    const char* name = "CheckReceivedData";
    if (!HasBothSides(name, reply)) return false;
    if (sent_data_->length <= layout_.sent_function || reply->length <= layout_.reply_function) {
        LoggerLog::Error(kTag, std::string(name) + " size err snd:" + std::to_string(sent_data_->length) +
                                   ", rcv:" + std::to_string(reply->length));
        return false;
    }
    // The received bytes from the function code on, as many as the low
    // byte of the received count says, and never beyond the slot copy.
    const std::int32_t available = reply->length - layout_.reply_function;
    const std::int32_t shown = std::min<std::int32_t>(reply->data[0], available);
    LoggerLog::Debug(kTag, std::string(name) +
                               " snd_data:" + StringUtil::ToHexDump(sent_data_->data, sent_data_->length) +
                               ", rcv_data:" + StringUtil::ToHexDump(reply->data + layout_.reply_function, shown));

    switch (sent_data_->data[layout_.sent_function]) {
        case kWriteSingleRegister:
            return ResultFunction06(reply);
        case kWriteMultipleRegisters:
            return ResultFunction16(reply);
        default:
            return false;
    }
}

bool SendDeviceSettingCommandResult::ResultFunction06(const std::shared_ptr<ByteDataHolder>& reply) {
    return CompareEcho("ResultFunction06", reply);
}

bool SendDeviceSettingCommandResult::ResultFunction16(const std::shared_ptr<ByteDataHolder>& reply) {
    return CompareEcho("ResultFunction16", reply);
}

bool SendDeviceSettingCommandResult::CompareEcho(const char* name, const std::shared_ptr<ByteDataHolder>& reply) {
    if (!HasBothSides(name, reply)) return false;
    if (sent_data_->length < layout_.sent_function + kEchoLength ||
        reply->length < layout_.reply_function + kEchoLength) {
        LoggerLog::Error(kTag, std::string(name) + " size:" + std::to_string(sent_data_->length) + ", size:" +
                                   std::to_string(reply->length));
        return false;
    }
    // The device address (the unit id on TCP) is left out: the reply comes
    // from the result slot of that address already.
    return std::memcmp(reply->data + layout_.reply_function, sent_data_->data + layout_.sent_function,
                       kEchoLength) == 0;
}

}  // namespace orvf
