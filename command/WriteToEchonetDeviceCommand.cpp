/*
 * Maps the request parameters to the write keys and has the logger core write the value to the
 * device. An empty value, an absent core and a result of 0 give the same bare failure reply.
 */
#include "command/WriteToEchonetDeviceCommand.h"

#include "command/EchonetParameterMap.h"
#include "command/LoggerLifecycleControl.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

WriteToEchonetDeviceCommand::WriteToEchonetDeviceCommand(const std::string& id, const std::string& command_name,
                                                         Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

WriteToEchonetDeviceCommand::~WriteToEchonetDeviceCommand() = default;

std::shared_ptr<SendReplyCommand> WriteToEchonetDeviceCommand::Execute() {
    const EchonetParameterMap::Map parameters =
        EchonetParameterMap::Build(GetParameters(), EchonetParameterMap::kWriteKeys);
    // Tested before the core is asked, so an incomplete request causes no device access.
    if (EchonetParameterMap::HasEmptyValue(parameters)) return CreateBareFailureReply();

    const auto control = LoggerLifecycleControl::Get();
    const int result = control ? control->WriteToEchonetDevice(parameters) : 0;
    return result != 0 ? CreateSuccessReply() : CreateBareFailureReply();
}

}  // namespace orvf
