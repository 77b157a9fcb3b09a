/*
 * Reads a device's serial number through the lifecycle control and reports the outcome in two
 * records. The request parameters become a map, the command lock is taken, and the result code
 * then selects the pair of records. A failed read is still a success reply; only a lock that is
 * not obtained gives an error reply.
 */
#include "command/GetDeviceSerialRequestCommand.h"

#include "command/CommandLifecycleLock.h"
#include "command/DeviceParameterMap.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "rs485/RS485DeviceSerialResult.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "GetDevSrlRqCmd";
// No result came back.
constexpr int kNoResult = 4;

}  // namespace

GetDeviceSerialRequestCommand::GetDeviceSerialRequestCommand(const std::string& id, const std::string& command_name,
                                                             Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetDeviceSerialRequestCommand::~GetDeviceSerialRequestCommand() = default;

std::shared_ptr<SendReplyCommand> GetDeviceSerialRequestCommand::Execute() {
    const DeviceParameterMap::Map parameters = DeviceParameterMap::Build(GetParameters(), true);
    // Looked up with find because a missing maker is not refused here: the log then shows "[]" and
    // the map goes on to the control as it is.
    const auto maker = parameters.find(DeviceParameterMap::kManufacture);
    LoggerLog::Debug(kTag, "[" + (maker == parameters.end() ? std::string() : maker->second) + "]");

    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    const auto control = LoggerLifecycleControl::Get();
    const std::shared_ptr<RS485DeviceSerialResult> result = control ? control->GetSrlFromDev(parameters) : nullptr;
    // A missing control and a missing result both become code 4, which the requester receives as
    // "FAILURE" and "4".
    const int code = result ? result->GetResultCode() : kNoResult;

    auto records = std::make_shared<ResponseDataElement>();
    // Code 0 implies that a result exists, since the substitute code is not 0; this is what makes
    // the use of result below valid. Changing kNoResult to 0 would break it.
    if (code == 0) {
        records->AddChild(std::make_shared<RecordDataElement>("SUCCESS", 1));
        records->AddChild(std::make_shared<RecordDataElement>(result->GetSerial(), 2));
    } else {
        records->AddChild(std::make_shared<RecordDataElement>("FAILURE", 1));
        records->AddChild(std::make_shared<RecordDataElement>(std::to_string(code), 2));
    }
    return CreateSuccessReply(records);
}

}  // namespace orvf
