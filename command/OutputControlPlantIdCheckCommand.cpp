/*
 * Checks a plant id against a schedule server through the output-control daemon: parameters 1 and
 * 2 must both be filled and fit their message fields before the daemon is asked, and PvocdOutcome
 * words the answer.
 */
#include "command/OutputControlPlantIdCheckCommand.h"

#include "command/PvocdOutcome.h"
#include "control/OutputControlManager.h"
#include "control/OutputControlMessage.h"
#include "foundation/Constants.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

OutputControlPlantIdCheckCommand::OutputControlPlantIdCheckCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

OutputControlPlantIdCheckCommand::~OutputControlPlantIdCheckCommand() = default;

std::shared_ptr<SendReplyCommand> OutputControlPlantIdCheckCommand::Execute() {
    const Parameters parameters = GetParameters();
    const std::string plant_id = Parameter(parameters, "1");
    const std::string url = Parameter(parameters, "2");
    // The daemon would get a cut text and check another id than the one
    // asked for.
    if (!OutputControlMessage::FitsTextField(plant_id, OutputControlMessage::kPlantIdField) ||
        !OutputControlMessage::FitsTextField(url, OutputControlMessage::kUrlField) || plant_id.empty() ||
        url.empty()) {
        return CreateErrorReply(kStatusCode400, "Parameter error.");
    }
    // Only bad parameters give a 400 here. A daemon that stays silent or refuses still yields a
    // SUCCESS reply, with the failure in its records.
    return PvocdOutcome::FromReply(OutputControlManager::GetInstance()->CheckPlantId(plant_id, url)).Reply(*this);
}

}  // namespace orvf
