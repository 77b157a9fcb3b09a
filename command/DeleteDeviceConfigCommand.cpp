/*
 * Deletes one definition file by name, provided the settings do not use it. Lock, use check and
 * deletion come in that order, and each can end the command with its own error reply: 500 for a
 * busy lock or a failed deletion, 401 for a file in use.
 */
#include "command/DeleteDeviceConfigCommand.h"

#include "command/CommandLifecycleLock.h"
#include "command/DeviceDefinitionFiles.h"
#include "devicedef/DeviceOperationFactory.h"
#include "foundation/Constants.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

DeleteDeviceConfigCommand::DeleteDeviceConfigCommand(const std::string& id, const std::string& command_name,
                                                     Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

DeleteDeviceConfigCommand::~DeleteDeviceConfigCommand() = default;

std::shared_ptr<SendReplyCommand> DeleteDeviceConfigCommand::Execute() {
    // Held so that no logging start reads the in-use files while one goes.
    const CommandLifecycleLock lock;
    if (!lock.IsHeld()) return CreateErrorReply(kStatusCode500, "Another command is running.");
    const std::string name = Parameter(GetParameters(), "1");
    // Names are compared as whole texts, and those in use carry ".xml", so "abc.xml" can be found
    // here where "abc" is not.
    if (DeviceDefinitionFiles::InUse().count(name) != 0) {
        return CreateErrorReply(kStatusCode401, "Can not be deleted because it is used");
    }
    if (!DeviceOperationFactory::GetInstance()->DeleteDevXml(name)) {
        return CreateErrorReply(kStatusCode500, "Failed to delete. [" + name + "]");
    }
    return CreateSuccessReply();
}

}  // namespace orvf
