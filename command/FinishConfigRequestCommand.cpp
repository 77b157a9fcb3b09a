/*
 * Swaps a new set of plant settings in while logging is stopped. Replace refuses while an edit is
 * open, then stops logging, changes the time zone, refreshes the logger attributes, saves, reloads
 * the settings manager and starts logging again. The state shared by these steps travels in
 * Received, and a failed load or save restores the zone before logging restarts.
 */
#include "command/FinishConfigRequestCommand.h"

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

const char kTag[] = "FinCfgRqCmd";

}  // namespace

FinishConfigRequestCommand::FinishConfigRequestCommand(const std::string& id, const std::string& command_name,
                                                       Poco::XML::Element* request_data)
    : SettingsReplacingCommand(id, command_name, request_data, kTag, kStatusCode400) {}

FinishConfigRequestCommand::~FinishConfigRequestCommand() = default;

std::shared_ptr<SendReplyCommand> FinishConfigRequestCommand::WithoutRequestData(LoggerLifecycleControl&) {
    LoggerLog::Error(kTag, "rq null.");
    return CreateErrorReply(kStatusCode400, "request null.");
}

std::shared_ptr<SendReplyCommand> FinishConfigRequestCommand::Replace(Received& received) {
    LoggerLifecycleControl& control = received.control;
    // Tested before StopLogging, so a 403 leaves logging, time zone and settings as they were.
    if (control.GetEditState() != 0) {
        LoggerLog::Error(kTag, "Logger editing.");
        return CreateErrorReply(kStatusCode403, "Logger Editing.");
    }

    control.StopLogging();
    received.replacement.ChangeTimezone(received.checked->GetTimezone());
    // Taken before the save and kept until logging runs again, where it decides whether the device
    // settings are synced with the cloud.
    const bool first_completion = received.replacement.WasIncomplete();
    auto refreshed = std::make_unique<XmlNode>(nullptr, received.logger);
    SystemSettingXmlManager::RefreshLoggerAttributes(refreshed.get(), true);
    // The load comes first in the condition, so attributes that fail to load are never saved.
    if (!received.checked->LoadFromXmlNode(std::move(refreshed)) || !received.replacement.Save(*received.checked)) {
        // The daemon goes on as it was: old settings, old zone, logging.
        LoggerLog::Error(kTag, "Sv SystemSetting.xml fail.");
        received.replacement.RestoreTimezone();
        control.StartLogging();
        return CreateErrorReply(kStatusCode500, "Save SystemSetting.xml failed.");
    }
    // Reloaded ahead of StartLogging, so that the manager has read the saved settings when logging
    // begins.
    SystemSettingXmlManager::GetInstance()->Load();
    control.StartLogging();
    if (first_completion) DeviceSettingXmlSyncManager::GetInstance()->SyncDeviceSettingXmlWithCloud(true, false);
    return CreateSuccessReply();
}

}  // namespace orvf
