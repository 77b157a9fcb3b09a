/*
 * Writes the device definition carried by the request through DeviceDefinitionFiles, then restarts
 * logging. The lifecycle lock is held from before the write until the reply is built, and a
 * command that cannot get it answers with an error.
 */
#include "command/ModDeviceRequestCommand.h"

#include "command/CommandLifecycleLock.h"
#include "command/DeviceDefinitionFiles.h"
#include "foundation/Constants.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "ModDevRqCmd";

}  // namespace

ModDeviceRequestCommand::ModDeviceRequestCommand(const std::string& id, const std::string& command_name,
                                                 Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

ModDeviceRequestCommand::~ModDeviceRequestCommand() = default;

std::shared_ptr<SendReplyCommand> ModDeviceRequestCommand::Execute() {
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    switch (DeviceDefinitionFiles::Write(request_data_, false)) {
        case DeviceDefinitionFiles::WriteResult::kNoDefinition:
            return CreateBareFailureReply();
        case DeviceDefinitionFiles::WriteResult::kRefused:
            return CreateErrorReply(kStatusCode500, "Could not write file.");
        case DeviceDefinitionFiles::WriteResult::kWritten:
            break;
    }
    // Reached only after kWritten: a request without a definition, or one whose write was refused,
    // has returned above and leaves logging as it runs.
    DeviceDefinitionFiles::RestartLogging(kTag);
    return CreateSuccessReply();
}

}  // namespace orvf
