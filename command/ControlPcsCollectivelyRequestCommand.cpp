/*
 * Runs one operation on the PCS units through the logger core, under the lifecycle lock, and turns
 * the integer outcome into a success or failure response. A busy lock, an empty mode, an absent
 * core and a Poco exception all lead to the same return at the end, which sends a plain failure
 * without a detail; the reason is at most logged.
 */
#include "command/ControlPcsCollectivelyRequestCommand.h"

#include <Poco/Exception.h>

#include "command/CommandLifecycleLock.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/LoggerLog.h"
#include "upload/PVXMLDocument.h"
#include "upload/PVXMLDocumentFactory.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "RstartPcsRqCmd";

}  // namespace

ControlPcsCollectivelyRequestCommand::ControlPcsCollectivelyRequestCommand(const std::string& id,
                                                                           const std::string& command_name,
                                                                           Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

ControlPcsCollectivelyRequestCommand::~ControlPcsCollectivelyRequestCommand() = default;

std::shared_ptr<SendReplyCommand> ControlPcsCollectivelyRequestCommand::Execute() {
    const std::string mode = Parameter(GetParameters(), "1");
    // Success needs exactly 1 from the core; 0 or another number gives a failure reply.
    int result = 0;
    // Destroyed after the return value is made, so the lock also covers the building of the reply.
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) {
        LoggerLog::Warning(kTag, "Another command is running.");
    } else if (mode.empty()) {
        LoggerLog::Debug(kTag, "Param err. [" + mode + "]");
    } else {
        // Poco exceptions become a failure reply; one of another type passes on to the caller.
        try {
            const auto control = LoggerLifecycleControl::Get();
            result = control ? control->ControlPcsCollectively(mode) : 0;
        } catch (const Poco::Exception& e) {
            LoggerLog::Error(kTag, "Cmd Exception err. [" + e.displayText() + "]");
            result = 0;
        }
    }
    return std::make_shared<SendReplyCommand>(
        PVXMLDocumentFactory::CreateCommandResponseDocument(result == 1, id_, nullptr, nullptr));
}

}  // namespace orvf
