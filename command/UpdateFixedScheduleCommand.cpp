/*
 * Hands a schedule file path and an overwrite flag to the output-control manager, stores the plant
 * id from its answer in the settings and then asks the logger core to start output control. The
 * order matters: the settings change only after the manager's call succeeded, and the start comes
 * after both.
 */
#include "command/UpdateFixedScheduleCommand.h"

#include "command/LoggerLifecycleControl.h"
#include "command/PvocdOutcome.h"
#include "control/OutputControlManager.h"
#include "control/OutputControlMessage.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

UpdateFixedScheduleCommand::UpdateFixedScheduleCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

UpdateFixedScheduleCommand::~UpdateFixedScheduleCommand() = default;

std::shared_ptr<SendReplyCommand> UpdateFixedScheduleCommand::Execute() {
    const Parameters parameters = GetParameters();
    const std::string path = Parameter(parameters, "1");
    const std::string overwrite = Parameter(parameters, "2");
    // A cut path would name another file than the one asked for.
    if (path.empty() || overwrite.empty() ||
        !OutputControlMessage::FitsTextField(path, OutputControlMessage::kPathField)) {
        return CreateErrorReply(kStatusCode400, "Parameter error.");
    }
    // Only the exact text "1" asks for overwriting; another non-empty value such as "0" or "true"
    // passes false.
    const std::shared_ptr<ResponseUpdateFixedSchedule_> reply =
        OutputControlManager::GetInstance()->UpdateFixedSchedule(path, overwrite == "1");
    PvocdOutcome outcome = PvocdOutcome::FromReply(reply);
    // This return must stay ahead of the code below, which reads reply without a null test.
    if (!outcome.IsSuccess()) return outcome.Reply(*this);

    // An empty plant id skips the settings change and is no error. If the change fails, the
    // schedule update has already been done, which is what the message says.
    if (!reply->plant_id.empty() &&
        !SystemSettingXmlManager::GetInstance()->ChangeOutputControlSettings(5, reply->plant_id, "", "1")) {
        return PvocdOutcome(false, "success pvocd update fixed schedule. but SystemSetting.xml is not updated.")
            .Reply(*this);
    }
    const auto control = LoggerLifecycleControl::Get();
    if (control) {
        control->StartOutputControlLogging();
    } else {
        LoggerLog::Warning("UdFixSCmd", "No logger core to start output control.");
    }
    return outcome.Reply(*this);
}

}  // namespace orvf
