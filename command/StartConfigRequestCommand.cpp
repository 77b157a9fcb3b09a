/*
 * Answers whether a configuration may begin, giving the time stamp of the settings in force if so,
 * and changes nothing itself.
 */
#include "command/StartConfigRequestCommand.h"

#include "command/LoggerLifecycleControl.h"
#include "foundation/Constants.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataLoggerAttribute.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

StartConfigRequestCommand::StartConfigRequestCommand(const std::string& id, const std::string& command_name,
                                                     Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

StartConfigRequestCommand::~StartConfigRequestCommand() = default;

std::shared_ptr<SendReplyCommand> StartConfigRequestCommand::Execute() {
    const auto control = LoggerLifecycleControl::Get();
    // An open edit takes precedence over the time stamp. Without a logger core there is no edit
    // state to ask, and the request goes on.
    if (control && control->GetEditState() != 0) return CreateErrorReply(kStatusCode403, "Logger editing.");
    const auto attribute = SystemSettingXmlManager::GetInstance()->GetLoggerAttribute();
    // An empty time stamp is treated like missing attributes and ends in the error reply below.
    if (attribute && !attribute->GetTimestamp().empty()) return CreateSingleRecordReply(attribute->GetTimestamp());
    return CreateErrorReply(kStatusCode500, "Logger attribute error.");
}

}  // namespace orvf
