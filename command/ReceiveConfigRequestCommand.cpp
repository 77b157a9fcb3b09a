#include "command/ReceiveConfigRequestCommand.h"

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

const char kTag[] = "RcvCfgRqCmd";

}  // namespace

ReceiveConfigRequestCommand::ReceiveConfigRequestCommand(const std::string& id, const std::string& command_name,
                                                         Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

ReceiveConfigRequestCommand::~ReceiveConfigRequestCommand() = default;

std::shared_ptr<SendReplyCommand> ReceiveConfigRequestCommand::Execute() {
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    const auto control = LoggerLifecycleControl::Get();
    if (!control) {
        LoggerLog::Warning(kTag, "No logger to control.");
        return CreateErrorReply(kStatusCode500, "No logger to control.");
    }
    SystemSettingReplacement replacement(kTag);

    if (request_data_ == nullptr) {
        LoggerLog::Error(kTag, "Rcv SystemSetting.xml load fail. logger tag not found.");
        return CreateErrorReply(kStatusCode400, "Receive SystemSetting.xml load failed. logger tag not found.");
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
        return CreateErrorReply(kStatusCode403, "Load SystemSetting.xml failed.");
    }

    const bool first_completion = replacement.WasIncomplete();
    if (!replacement.Save(*checked)) {
        LoggerLog::Error(kTag, "Sv SystemSetting.xml fail.");
        return CreateErrorReply(kStatusCode500, "Save SystemSetting.xml failed.");
    }
    if (first_completion) control->RunPostCloudCooperationScript();
    control->StopLogging();
    replacement.ChangeTimezone(checked->GetTimezone());
    SystemSettingXmlManager::GetInstance()->Load();
    control->StartLogging();
    if (first_completion) {
        control->SendAppVersion("", "", "");
        DeviceSettingXmlSyncManager::GetInstance()->SyncDeviceSettingXmlWithCloud(true, false);
    }
    control->SetEditState(0);
    return CreateSuccessReply();
}

}  // namespace orvf
