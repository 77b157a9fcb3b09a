/*
 * Turns the request texts into a frame, a channel and an address, sends the frame through running
 * logging and reports both directions. All parsing comes before the lock, so a malformed request
 * gets its 400 even while another command holds it. From the lock on, each failure answers 500.
 */
#include "command/SendDeviceCommand.h"

#include <cstdint>
#include <vector>

#include "command/CommandLifecycleLock.h"
#include "command/DeviceCommandFrame.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlUtil.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "SndDevCmd";

}  // namespace

SendDeviceCommand::SendDeviceCommand(const std::string& id, const std::string& command_name,
                                     Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

SendDeviceCommand::~SendDeviceCommand() = default;

std::shared_ptr<SendReplyCommand> SendDeviceCommand::Execute() {
    const Parameters parameters = GetParameters();
    const std::string key = Parameter(parameters, "1");
    const std::string data = Parameter(parameters, "2");
    const std::string check = Parameter(parameters, "3");
    const std::string two = "[" + key + "] [" + data + "]";
    const std::string three = two + " [" + check + "]";

    // Only the key's length is tested here; whether its halves are numbers shows in the
    // conversions below.
    if (key.size() != 4 || data.empty()) {
        LoggerLog::Debug(kTag, "Param err. " + two);
        return CreateErrorReply(kStatusCode400, "Parameter error. " + two);
    }
    std::vector<std::uint8_t> bytes;
    if (!DeviceCommandFrame::HexToBytes(data, bytes)) {
        LoggerLog::Debug(kTag, "Dat conv fail. " + three);
        return CreateErrorReply(kStatusCode400, "Data conversion failure. " + three);
    }
    // The size test has to follow this step, since it applies to the finished frame and not to the
    // data as typed.
    const std::vector<std::uint8_t> frame = DeviceCommandFrame::Build(bytes, DeviceCommandFrame::CheckOf(check));
    // Beyond the command slot the daemon would take another device's bytes.
    if (!DeviceCommandFrame::Fits(frame)) {
        LoggerLog::Debug(kTag, "Dat size over. " + three);
        return CreateErrorReply(kStatusCode400, "Data size over. " + three);
    }
    std::int32_t error = 0;
    // Key "0213" gives channel 2 here and address 13 below. The error value is needed because the
    // key may hold other characters than digits.
    const std::int32_t channel = StringUtil::ToIntWithBase(key.substr(0, 2), &error, 10);
    if (error != 0) {
        LoggerLog::Debug(kTag, "CH conv fail. " + three);
        return CreateErrorReply(kStatusCode400, "Channel conversion failure. " + three);
    }
    // error is still 0 at this point, so one variable serves both conversions.
    const std::int32_t address = StringUtil::ToIntWithBase(key.substr(2, 2), &error, 10);
    if (error != 0) {
        LoggerLog::Debug(kTag, "DevID conv fail. " + three);
        return CreateErrorReply(kStatusCode400, "DeviceID conversion failure. " + three);
    }

    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    const auto control = LoggerLifecycleControl::Get();
    // A missing logger yields a null slot and so shares the failure branch with a send that
    // brought nothing back.
    const std::shared_ptr<ByteDataHolder> slot =
        control ? control->SendDeviceCommand(channel, address, frame) : nullptr;
    if (!slot || slot->data == nullptr) {
        LoggerLog::Debug(kTag, "Snd dat fail. " + three);
        return CreateErrorReply(kStatusCode500, "Send data failed. " + three);
    }

    auto records = std::make_shared<ResponseDataElement>();
    // Record 1 shows the frame as Build returned it, not the caller's text; record 2 is the
    // device's slot.
    records->AddChild(std::make_shared<RecordDataElement>(
        StringUtil::ToHexDump(frame.data(), static_cast<std::int32_t>(frame.size())), 1));
    records->AddChild(std::make_shared<RecordDataElement>(XmlUtil::ToHexString(slot), 2));
    return CreateSuccessReply(records);
}

}  // namespace orvf
