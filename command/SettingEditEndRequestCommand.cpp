/*
 * Carries out the end of a settings edit once the base class has checked the received settings.
 * Replace works from the outside in: upload to the cloud server if cooperation is on, save to
 * disk, then change the running daemon. A failed upload or save returns early, before logging is
 * stopped and with the edit state as it was. After the save, failures are logged and the command
 * still succeeds.
 */
#include "command/SettingEditEndRequestCommand.h"

#include "command/LoggerLifecycleControl.h"
#include "command/SystemSettingReplacement.h"
#include "database/OCHistoryDatabase.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataGeneralSelfConsumptionControl.h"
#include "upload/DeviceSettingXmlSyncManager.h"
#include "upload/SendReplyCommand.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const char kTag[] = "SettingEditEndRqCmd";

// Whether the cloud server took the settings (sent to their own server).
bool Upload(const std::string& url, std::unique_ptr<XmlNode> tree) {
    ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendReceiveConfigToUrl(url, std::move(tree));
    // Blocks until the send has a result; a missing result counts as a failure, just like an
    // unsuccessful one.
    const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
    return result && result->IsSuccess();
}

}  // namespace

SettingEditEndRequestCommand::SettingEditEndRequestCommand(const std::string& id, const std::string& command_name,
                                                           Poco::XML::Element* request_data)
    : SettingsReplacingCommand(id, command_name, request_data, kTag, kStatusCode400) {}

SettingEditEndRequestCommand::~SettingEditEndRequestCommand() = default;

// Nothing sent: the edit ends with nothing changed.
std::shared_ptr<SendReplyCommand> SettingEditEndRequestCommand::WithoutRequestData(LoggerLifecycleControl& control) {
    // State 0 means no edit is open, which is what StartConfig checks before it lets a
    // configuration begin.
    control.SetEditState(0);
    return CreateSuccessReply();
}

std::shared_ptr<SendReplyCommand> SettingEditEndRequestCommand::Replace(Received& received) {
    LoggerLifecycleControl& control = received.control;
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();

    // The server gets the file with this box's attributes; the file saved
    // keeps them as they came.
    auto refreshed = std::make_unique<XmlNode>(nullptr, received.logger);
    // This is a second tree built from the same element, because the first one was moved into the
    // checked manager; refreshing it leaves the settings to be saved untouched.
    SystemSettingXmlManager::RefreshLoggerAttributes(refreshed.get(), true);
    // Stays false without cloud cooperation, so the steps for a first completion below are then
    // skipped, even if the settings were incomplete before.
    bool first_completion = false;
    const auto general = received.checked->GetGeneral();
    if (general && general->IsCloudCooperationEnabled()) {
        // The upload comes before the save, so a server that doesn't take the settings leaves the
        // stored ones as they are.
        if (!Upload(general->GetServerUrl(), std::move(refreshed))) {
            LoggerLog::Error(kTag, "Send SystemSetting.xml to server fail.");
            return CreateErrorReply(kStatusCode500, "Send SystemSetting.xml to server failed.");
        }
        // Reads the state recorded when the replacement object was made, so the answer doesn't
        // depend on what the save or the load does later.
        first_completion = received.replacement.WasIncomplete();
    }

    // The size of the received text is the least the saved file may have; on failure Save puts the
    // former files back itself.
    if (!received.replacement.Save(*received.checked, received.text_size)) {
        LoggerLog::Error(kTag, "Sv SystemSetting.xml fail.");
        return CreateErrorReply(kStatusCode500, "Save SystemSetting.xml failed.");
    }

    // The shared manager hasn't loaded the new settings yet, so this is the self-consumption
    // control in force until now. Moving it below Load would make the deletion depend on the new
    // settings.
    const auto previous_general = settings->GetGeneral();
    const auto self_consumption = previous_general ? previous_general->GetSelfConsumptionControl() : nullptr;
    if (self_consumption && self_consumption->GetEnabled() == 0) {
        LoggerLog::Debug(kTag, "Del OCtl His.");
        if (!OCHistoryDatabase::GetInstance()->DeleteAllOCHistory()) LoggerLog::Debug(kTag, "Del OCtl His fail.");
    }
    // Logging stops before the time zone and the settings change under it; the new settings are
    // loaded last, once the zone has been dealt with.
    control.StopLogging();
    received.replacement.ChangeTimezone(received.checked->GetTimezone());
    settings->Load();

    // Runs when the server took the settings and those in force before weren't complete: the
    // version and the device settings go out, then the state file is created.
    if (first_completion) {
        control.SendAppVersion("", "", "");
        DeviceSettingXmlSyncManager::GetInstance()->SyncDeviceSettingXmlWithCloud(true, false);
        const std::string state_path = FileUtil::GetCloudCooperationStatePath();
        LoggerLog::Verbose(kTag, "create file:" + state_path);
        if (!FileUtil::CreateFile(state_path)) LoggerLog::Debug(kTag, "CreateFile failed. " + state_path);
    }
    control.SetEditState(0);
    std::shared_ptr<SendReplyCommand> reply = CreateSuccessReply();

    // Tells the outside that the edit ended and the daemon is to restart.
    control.StopProhibitedWatchdog();
    const std::string marker = FileUtil::GetEditEndCheckFilePath();
    LoggerLog::Verbose(kTag, "create file:" + marker);
    // Without the marker the command still reports success, as the settings are already saved and
    // loaded by now.
    if (!FileUtil::CreateFile(marker)) LoggerLog::Error(kTag, "create editend file failed." + marker);
    return reply;
}

}  // namespace orvf
