/*
 * Asks the given server for a replacement configuration, checks that it loads, and only then
 * touches the settings in force. Up to that check a failure needs no undoing; from the snapshot
 * on, a failed apply is rolled back. Once the new settings are applied the remaining steps run in
 * a fixed order and the command ends in success: histories, cloud synchronisation, script,
 * logging.
 */
#include "command/RestoreConfigRequestCommand.h"

#include "command/CommandLifecycleScope.h"
#include "command/LoggerLifecycleControl.h"
#include "command/SystemSettingReplacement.h"
#include "database/OCHistoryDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "foundation/Constants.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/UrlUtil.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/DeviceSettingXmlSyncManager.h"
#include "upload/SendReplyCommand.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const char kTag[] = "RestoreCfgRqCmd";
const char kLoggerPath[] = "/logger";

}  // namespace

RestoreConfigRequestCommand::RestoreConfigRequestCommand(const std::string& id, const std::string& command_name,
                                                         Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

RestoreConfigRequestCommand::~RestoreConfigRequestCommand() = default;

std::shared_ptr<SendReplyCommand> RestoreConfigRequestCommand::Execute() {
    const Parameters parameters = GetParameters();
    const std::string plant_id = Parameter(parameters, "1");
    const std::string logger_id = Parameter(parameters, "2");
    const std::string url = Parameter(parameters, "3");
    // Logged ahead of the check, so a refused request shows its values too. They are raw request
    // text, hence the escaping and the masked address.
    LoggerLog::Debug(kTag, "PlantId[" + LogSafeText::Escape(plant_id) + "] LoggerId[" + LogSafeText::Escape(logger_id) +
                               "] SeverUrl[" + LogSafeText::MaskUrl(url) + "]");
    // The address is where the request goes: only a web server is asked.
    if (plant_id.empty() || logger_id.empty() || url.empty() || !UrlUtil::IsValidServerUrl(url)) {
        return CreateErrorReply(kStatusCode400, "Invalid request parameter");
    }

    const CommandLifecycleScope scope(kTag);
    // Must come before Control(), whose result is used as a reference with no further test.
    if (auto refusal = scope.Refusal(*this)) return refusal;
    LoggerLifecycleControl& control = scope.Control();
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();

    // The serial is read from the settings still in force; plant, logger and address come from the
    // request.
    ServerSendManager::ResultFuture future =
        ServerSendManager::GetInstance()->SendReplaceConfig(plant_id, logger_id, settings->GetLoggerSerial(), url);
    const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
    if (!result || !result->IsSuccess()) {
        LoggerLog::Warning(kTag, "ReplaceCfg cmd fail.");
        return CreateErrorReply(kStatusCode500, "ReplaceConfig command failed.");
    }
    // A trial on the received subtree. Line by line the steps below change live settings, so an
    // unusable document has to be stopped here.
    if (!SystemSettingReplacement::CheckLoad(result->GetResponseDataByPath(kLoggerPath))) {
        LoggerLog::Warning(kTag, "Could not load rcv SystemSetting.xml");
        return CreateErrorReply(kStatusCode500, "Could not load receive SystemSetting.xml");
    }

    // Applied to the settings in force and saved; a failure puts the
    // previous model and both files back and ends the command.
    SystemSettingReplacement replacement(kTag);
    replacement.TakeSnapshot();
    // Holding this pointer keeps the old tree alive while the new one is applied, and lets the
    // failure branch tell whether it was swapped.
    const std::shared_ptr<const XmlNode> previous = settings->GetTree();
    if (!settings->ApplyXmlNode(result->GetResponseDataByPath(kLoggerPath), true, true)) {
        replacement.RestoreSnapshot();
        // The files are back already; the model is reloaded only if its tree was replaced. The old
        // tree is const, so a fresh copy is made by writing it to text and parsing that.
        if (previous && settings->GetTree() != previous) settings->LoadFromXmlNode(XmlNode::ParseString(previous->ToText()));
        LoggerLog::Warning(kTag, "Could not apply rcv SystemSetting.xml");
        return CreateErrorReply(kStatusCode500, "Could not apply receive SystemSetting.xml");
    }
    settings->RefreshDependentSettings();

    LoggerLog::Debug(kTag, "Del Output Conytol His.");
    // A history that cannot be deleted is only logged, because the new settings are already in
    // force.
    if (!OCHistoryDatabase::GetInstance()->DeleteAllOCHistory()) LoggerLog::Debug(kTag, "Del Output Conytol His fail.");
    LoggerLog::Debug(kTag, "Del OVGR,UPR,RPR His.");
    if (!ORHistoryDatabase::GetInstance()->DeleteAllORHistory()) LoggerLog::Debug(kTag, "Del OVGR,UPR,RPR His fail.");
    control.SendAppVersion("", "", "");
    DeviceSettingXmlSyncManager::GetInstance()->SyncDeviceSettingXmlWithCloud(true, false);
    control.RunPostCloudCooperationScript();
    // Stopping first ends the run that began under the old settings.
    control.StopLogging();
    control.StartLogging();
    return CreateSuccessReply();
}

}  // namespace orvf
