#include "command/FinishConfigRequestCommand.h"

#include "command/CommandLifecycleLock.h"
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
    : ReceiveRequestCommand(id, command_name, request_data) {}

FinishConfigRequestCommand::~FinishConfigRequestCommand() = default;

std::shared_ptr<SendReplyCommand> FinishConfigRequestCommand::Execute() {
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    const auto control = LoggerLifecycleControl::Get();
    if (!control) {
        LoggerLog::Warning(kTag, "No logger to control.");
        return CreateErrorReply(kStatusCode500, "No logger to control.");
    }
    SystemSettingReplacement replacement(kTag);

    if (request_data_ == nullptr) {
        LoggerLog::Error(kTag, "rq null.");
        return CreateErrorReply(kStatusCode400, "request null.");
    }
    Poco::XML::Element* logger = SystemSettingReplacement::FindLogger(request_data_);
    if (logger == nullptr) {
        LoggerLog::Error(kTag, "Load SystemSetting.xml fail. logger tag not found.");
        return CreateErrorReply(kStatusCode400, "Load SystemSetting.xml failed. logger tag not found.");
    }
    const std::unique_ptr<SystemSettingXmlManager> checked =
        SystemSettingReplacement::CheckLoad(std::make_unique<XmlNode>(nullptr, logger));
    if (!checked) {
        LoggerLog::Error(kTag, "Load SystemSetting.xml fail.");
        return CreateErrorReply(kStatusCode400, "Load SystemSetting.xml failed.");
    }
    if (control->GetEditState() != 0) {
        LoggerLog::Error(kTag, "Logger editing.");
        return CreateErrorReply(kStatusCode403, "Logger Editing.");
    }

    control->StopLogging();
    replacement.ChangeTimezone(checked->GetTimezone());
    const bool first_completion = replacement.WasIncomplete();
    auto refreshed = std::make_unique<XmlNode>(nullptr, logger);
    SystemSettingXmlManager::RefreshLoggerAttributes(refreshed.get(), true);
    if (!checked->LoadFromXmlNode(std::move(refreshed)) || !replacement.Save(*checked)) {
        // The daemon goes on as it was: old settings, old zone, logging.
        LoggerLog::Error(kTag, "Sv SystemSetting.xml fail.");
        replacement.RestoreTimezone();
        control->StartLogging();
        return CreateErrorReply(kStatusCode500, "Save SystemSetting.xml failed.");
    }
    SystemSettingXmlManager::GetInstance()->Load();
    control->StartLogging();
    if (first_completion) DeviceSettingXmlSyncManager::GetInstance()->SyncDeviceSettingXmlWithCloud(true, false);
    return CreateSuccessReply();
}

}  // namespace orvf
