/*
 * Reports as a single record whether a settings edit is open, asking the lifecycle control at the
 * time of the request.
 */
#include "command/GetEditStateRequestCommand.h"

#include "command/LoggerLifecycleControl.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

GetEditStateRequestCommand::GetEditStateRequestCommand(const std::string& id, const std::string& command_name,
                                                       Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetEditStateRequestCommand::~GetEditStateRequestCommand() = default;

std::shared_ptr<SendReplyCommand> GetEditStateRequestCommand::Execute() {
    const auto control = LoggerLifecycleControl::Get();
    // Without a control the answer is "0", the same as with no edit open; any edit state other
    // than 0 gives "1".
    const bool editing = control && control->GetEditState() != 0;
    return CreateSingleRecordReply(editing ? "1" : "0");
}

}  // namespace orvf
