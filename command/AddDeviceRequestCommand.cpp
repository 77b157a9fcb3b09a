/*
 * Handles a request to add a device by handing its data to DeviceDefinitionFiles::Write and
 * turning the result into a reply, with logging restarted only after a successful write.
 */
#include "command/AddDeviceRequestCommand.h"

#include "command/CommandLifecycleLock.h"
#include "command/DeviceDefinitionFiles.h"
#include "foundation/Constants.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "AddDevRqCmd";

}  // namespace

AddDeviceRequestCommand::AddDeviceRequestCommand(const std::string& id, const std::string& command_name,
                                                 Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

AddDeviceRequestCommand::~AddDeviceRequestCommand() = default;

std::shared_ptr<SendReplyCommand> AddDeviceRequestCommand::Execute() {
    // Held until Execute returns, so it covers both the write and the restart. Without it the
    // command replies with an error before touching any definition.
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    // Both failure results return from inside the switch, so they never reach RestartLogging.
    switch (DeviceDefinitionFiles::Write(request_data_, true)) {
        case DeviceDefinitionFiles::WriteResult::kNoDefinition:
            return CreateBareFailureReply();
        case DeviceDefinitionFiles::WriteResult::kRefused:
            return CreateErrorReply(kStatusCode401, "Xml write error.");
        case DeviceDefinitionFiles::WriteResult::kWritten:
            break;
    }
    DeviceDefinitionFiles::RestartLogging(kTag);
    return CreateSuccessReply();
}

}  // namespace orvf
