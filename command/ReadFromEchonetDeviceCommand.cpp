/*
 * Maps the numbered parameters to ECHONET key names, has the lifecycle control read the property
 * and answers with the value in record 1. The value alone carries the outcome: empty text means
 * failure.
 */
#include "command/ReadFromEchonetDeviceCommand.h"

#include "command/EchonetParameterMap.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/Constants.h"
#include "upload/PVXMLDocument.h"
#include "upload/PVXMLDocumentFactory.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

ReadFromEchonetDeviceCommand::ReadFromEchonetDeviceCommand(const std::string& id, const std::string& command_name,
                                                           Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

ReadFromEchonetDeviceCommand::~ReadFromEchonetDeviceCommand() = default;

// A query: it takes no command lock; the exchange lock of the ECHONET side
// keeps it apart from the polling.
std::shared_ptr<SendReplyCommand> ReadFromEchonetDeviceCommand::Execute() {
    const EchonetParameterMap::Map parameters =
        EchonetParameterMap::Build(GetParameters(), EchonetParameterMap::kReadKeys);
    if (EchonetParameterMap::HasEmptyValue(parameters)) return CreateErrorReply(kStatusCode400, "Parameter error.");

    const auto control = LoggerLifecycleControl::Get();
    // Without a control the value stays empty and takes the same failure path as a read that
    // brought nothing.
    const std::string value = control ? control->ReadFromEchonetDevice(parameters) : std::string();
    auto data = std::make_shared<ResponseDataElement>();
    data->AddChild(std::make_shared<RecordDataElement>(value, 1));
    // Built directly because the flag depends on the value and record 1 is sent either way, while
    // the base's failure replies carry no data.
    return std::make_shared<SendReplyCommand>(
        PVXMLDocumentFactory::CreateCommandResponseDocument(!value.empty(), id_, nullptr, data));
}

}  // namespace orvf
