/*
 * Opens a settings edit by replying with the stored settings tree and setting the edit state to 1.
 * While that state is set, StartConfig is refused; SettingEditEndForLogger sets it back to 0.
 */
#include "command/SettingEditStartRequestCommand.h"

#include "command/CommandLifecycleScope.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/ResponseDataXmlElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "SettingEditStartRqCmd";

}  // namespace

SettingEditStartRequestCommand::SettingEditStartRequestCommand(const std::string& id, const std::string& command_name,
                                                               Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

SettingEditStartRequestCommand::~SettingEditStartRequestCommand() = default;

std::shared_ptr<SendReplyCommand> SettingEditStartRequestCommand::Execute() {
    // Waits for a replacement under way, so the edit starts from the file
    // it leaves.
    const CommandLifecycleScope scope(kTag);
    // A reply from Busy ends the command here, before the settings are read or the edit state is
    // touched.
    if (auto busy = scope.Busy(*this)) return busy;
    std::unique_ptr<XmlNode> tree = SystemSettingXmlManager::GetInstance()->LoadCurrentSystemSettingXmlNode();
    if (!tree) {
        LoggerLog::Debug(kTag, "Could not load SystemSetting.xml");
        return CreateBareFailureReply();
    }
    std::shared_ptr<SendReplyCommand> reply = CreateSuccessReply(std::make_shared<ResponseDataXmlElement>(std::move(tree)));
    // The state is set last, so a failed load above opens no edit. Without a logger core the
    // settings are still handed out, but no edit state is set.
    if (LoggerLifecycleControl* control = scope.ControlOrWarn()) control->SetEditState(1);
    return reply;
}

}  // namespace orvf
