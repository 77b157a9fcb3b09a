/*
 * Has the logger core check the devices and lists those that answered as numbered records. The
 * core fills a local list of results, and the loop drops null and unconnected ones, so a silent
 * device leaves no entry in the reply. The refusal for missing settings comes before the lock, so
 * it is given without waiting for another command.
 */
#include "command/DeviceComConfirmRequestCommand.h"

#include "command/CommandLifecycleLock.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/Constants.h"
#include "foundation/StringUtil.h"
#include "rs485/RS485DeviceConnectionResult.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

DeviceComConfirmRequestCommand::DeviceComConfirmRequestCommand(const std::string& id, const std::string& command_name,
                                                               Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

DeviceComConfirmRequestCommand::~DeviceComConfirmRequestCommand() = default;

std::shared_ptr<SendReplyCommand> DeviceComConfirmRequestCommand::Execute() {
    // Just this one state refuses; settings in another incomplete state go on to the check.
    if (SystemSettingXmlManager::GetInstance()->GetSettingCompletionState() ==
        SystemSettingXmlManager::kStateNoAddress) {
        return CreateErrorReply(kStatusCode401, "The setting has not been completed.");
    }
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    LoggerLifecycleControl::ConnectionResults results;
    // Without a registered core the results stay empty, and the reply is a success with no
    // records.
    if (const auto control = LoggerLifecycleControl::Get()) control->ConfirmDeviceCommunication(results);

    // Present also when no device answered.
    auto records = std::make_shared<ResponseDataElement>();
    int index = 0;
    for (const auto& result : results) {
        if (!result || !result->IsConnected()) continue;
        // Channel 1 with address 12 gives "01_12". The index rises for connected devices alone, so
        // if the second of three is silent the records are still numbered 1 and 2.
        records->AddChild(std::make_shared<RecordDataElement>(
            StringUtil::Format("%02d_%02d", result->GetChannelNumber(), result->GetAddress()), ++index));
    }
    return CreateSuccessReply(records);
}

}  // namespace orvf
