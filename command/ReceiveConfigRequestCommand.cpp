/*
 * Saves the received settings, then stops logging, applies the time zone, reloads the settings and
 * starts logging on them. A save that fails ends the command before logging is touched. If the
 * settings were incomplete before, the post-cooperation script also runs ahead of the stop, and
 * the version report and device-setting sync follow the start.
 */
#include "command/ReceiveConfigRequestCommand.h"

#include "command/LoggerLifecycleControl.h"
#include "command/SystemSettingReplacement.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/DeviceSettingXmlSyncManager.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "RcvCfgRqCmd";

}  // namespace

ReceiveConfigRequestCommand::ReceiveConfigRequestCommand(const std::string& id, const std::string& command_name,
                                                         Poco::XML::Element* request_data)
    : SettingsReplacingCommand(id, command_name, request_data, kTag, kStatusCode403) {}

ReceiveConfigRequestCommand::~ReceiveConfigRequestCommand() = default;

std::shared_ptr<SendReplyCommand> ReceiveConfigRequestCommand::WithoutRequestData(LoggerLifecycleControl&) {
    LoggerLog::Error(kTag, "Rcv SystemSetting.xml load fail. logger tag not found.");
    return CreateErrorReply(kStatusCode400, "Receive SystemSetting.xml load failed. logger tag not found.");
}

std::shared_ptr<SendReplyCommand> ReceiveConfigRequestCommand::Replace(Received& received) {
    LoggerLifecycleControl& control = received.control;
    // Asked once before Save, so the script and the later sync act on the same answer.
    const bool first_completion = received.replacement.WasIncomplete();
    if (!received.replacement.Save(*received.checked)) {
        LoggerLog::Error(kTag, "Sv SystemSetting.xml fail.");
        return CreateErrorReply(kStatusCode500, "Save SystemSetting.xml failed.");
    }
    if (first_completion) control.RunPostCloudCooperationScript();
    control.StopLogging();
    received.replacement.ChangeTimezone(received.checked->GetTimezone());
    // Sits between stop and start, so the settings are exchanged while logging is down and the
    // restart comes after the load.
    SystemSettingXmlManager::GetInstance()->Load();
    control.StartLogging();
    if (first_completion) {
        control.SendAppVersion("", "", "");
        DeviceSettingXmlSyncManager::GetInstance()->SyncDeviceSettingXmlWithCloud(true, false);
    }
    // Reached only after a successful save; a failed one returns without touching the edit state.
    control.SetEditState(0);
    return CreateSuccessReply();
}

}  // namespace orvf
