/*
 * Answers the completion state of the plant settings as a single record, with the number taken
 * from the settings manager unchanged.
 */
#include "command/GetLoggerStateRequestCommand.h"

#include "settings/SystemSettingXmlManager.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

GetLoggerStateRequestCommand::GetLoggerStateRequestCommand(const std::string& id, const std::string& command_name,
                                                           Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetLoggerStateRequestCommand::~GetLoggerStateRequestCommand() = default;

std::shared_ptr<SendReplyCommand> GetLoggerStateRequestCommand::Execute() {
    // Asked anew for each request, so the answer follows a reload of the settings.
    const int state = SystemSettingXmlManager::GetInstance()->GetSettingCompletionState();
    return CreateSingleRecordReply(std::to_string(state));
}

}  // namespace orvf
