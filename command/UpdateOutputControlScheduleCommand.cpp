/*
 * Passes the request on to the output-control manager and lets PvocdOutcome turn the answer, good
 * or bad, into the reply. The parameters are not read, and no settings are changed here.
 */
#include "command/UpdateOutputControlScheduleCommand.h"

#include "command/PvocdOutcome.h"
#include "control/OutputControlManager.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

UpdateOutputControlScheduleCommand::UpdateOutputControlScheduleCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

UpdateOutputControlScheduleCommand::~UpdateOutputControlScheduleCommand() = default;

std::shared_ptr<SendReplyCommand> UpdateOutputControlScheduleCommand::Execute() {
    return PvocdOutcome::FromReply(OutputControlManager::GetInstance()->UpdateOutputControlSchedule()).Reply(*this);
}

}  // namespace orvf
