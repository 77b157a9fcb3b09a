/*
 * Passes the request's data element on to the cloud server and takes the result from the future
 * before it replies. Response data from the server becomes the data of the success reply, while a
 * missing or unsuccessful result becomes a 500. It changes nothing in the logger's life cycle and
 * takes no lifecycle lock.
 */
#include "command/DeviceChangeRequestCommand.h"

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendReplyCommand.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"
#include "upload/XmlNodeDataElement.h"

namespace orvf {

namespace {

const char kTag[] = "DevChgRqCmd";

}  // namespace

DeviceChangeRequestCommand::DeviceChangeRequestCommand(const std::string& id, const std::string& command_name,
                                                       Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

DeviceChangeRequestCommand::~DeviceChangeRequestCommand() = default;

std::shared_ptr<SendReplyCommand> DeviceChangeRequestCommand::Execute() {
    // Unless the settings are complete, the command ends as a success with nothing sent. This
    // comes before the null test, so a request without data succeeds then too.
    if (SystemSettingXmlManager::GetInstance()->GetSettingCompletionState() !=
        SystemSettingXmlManager::kStateComplete) {
        return CreateSuccessReply();
    }
    // Nothing to forward: the server is not asked about nothing.
    if (request_data_ == nullptr) {
        LoggerLog::Error(kTag, "rq null.");
        return CreateErrorReply(kStatusCode400, "request null.");
    }
    ServerSendManager::ResultFuture future =
        ServerSendManager::GetInstance()->SendRelocateDevice(std::make_unique<XmlNode>(nullptr, request_data_));
    const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
    // A null result has to be ruled out first, as the calls below go through the pointer.
    if (!result || !result->IsSuccess()) {
        LoggerLog::Error(kTag, "Send RelocateDevice fail.");
        return CreateErrorReply(kStatusCode500, "Send RelocateDevice failed.");
    }
    std::unique_ptr<XmlNode> answer = result->GetResponseData();
    // A success without response data is still a success and is replied without a data element.
    return CreateSuccessReply(answer ? std::make_shared<XmlNodeDataElement>(std::move(answer)) : nullptr);
}

}  // namespace orvf
