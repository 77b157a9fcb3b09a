/*
 * Asks the lifecycle control which device answers at a given address and passes its result texts
 * on as records. Execute checks the parameters first, then takes the command lock, then queries. A
 * failed check, a lock held elsewhere and a missing result each end in an error reply.
 */
#include "command/GetDeviceConnectionInfoRequestCommand.h"

#include <vector>

#include "command/CommandLifecycleLock.h"
#include "command/DeviceParameterMap.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "rs485/RS485DeviceScanInfo.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "GetDevConInfRqCmd";

}  // namespace

GetDeviceConnectionInfoRequestCommand::GetDeviceConnectionInfoRequestCommand(const std::string& id,
                                                                             const std::string& command_name,
                                                                             Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetDeviceConnectionInfoRequestCommand::~GetDeviceConnectionInfoRequestCommand() = default;

std::shared_ptr<SendReplyCommand> GetDeviceConnectionInfoRequestCommand::Execute() {
    const DeviceParameterMap::Map parameters = DeviceParameterMap::Build(GetParameters(), false);
    for (const char* required : {DeviceParameterMap::kManufacture, DeviceParameterMap::kAddress,
                                 DeviceParameterMap::kModbusAddress, DeviceParameterMap::kChannelNumber}) {
        // Checked before the lock is requested, so an incomplete request never competes with a
        // running command. It also guarantees that the at() below finds its key and cannot throw.
        if (parameters.count(required) == 0) return CreateErrorReply(kStatusCode400, "Parameter error.");
    }
    LoggerLog::Debug(kTag, "[" + parameters.at(DeviceParameterMap::kManufacture) + "]");

    // Held until Execute returns, so the query and the reading of its result both run under it.
    // The object exists even when the lock was not obtained, hence the IsHeld test.
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    const auto control = LoggerLifecycleControl::Get();
    const std::shared_ptr<RS485DeviceScanInfo> info = control ? control->GetDeviceConnectionInfo(parameters) : nullptr;
    // A missing control and a query without a result end here alike, as a 500 with an empty
    // message.
    if (!info) return CreateErrorReply(kStatusCode500, "");
    // The result code only goes to the log; what the requester sees comes from GetResultList.
    LoggerLog::Debug(kTag, "Rt [" + std::to_string(info->GetResultCode()) + "]");

    std::vector<std::string> texts;
    info->GetResultList(texts);
    auto records = std::make_shared<ResponseDataElement>();
    int index = 0;
    for (const auto& text : texts) records->AddChild(std::make_shared<RecordDataElement>(text, ++index));
    return CreateSuccessReply(records);
}

}  // namespace orvf
