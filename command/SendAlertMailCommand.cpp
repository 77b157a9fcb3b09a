/*
 * Sends a fixed test alert through the logger's control object and turns the result into the
 * reply. Three conditions are tested first, in this order: cloud cooperation is on, a level was
 * given, a logger exists. The first two answer 400, while a missing logger and a failed send
 * answer 500.
 */
#include "command/SendAlertMailCommand.h"

#include "command/LoggerLifecycleControl.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataGeneral.h"
#include "upload/SendReplyCommand.h"
#include "upload/SendRequestResult.h"
#include "upload/XmlNodeDataElement.h"

namespace orvf {

namespace {

const char kTag[] = "SndAlMlCmd";
// The level whose test mail names a contact.
const char kContactLevel[] = "3";

}  // namespace

SendAlertMailCommand::SendAlertMailCommand(const std::string& id, const std::string& command_name,
                                           Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

SendAlertMailCommand::~SendAlertMailCommand() = default;

std::shared_ptr<SendReplyCommand> SendAlertMailCommand::Execute() {
    const auto general = SystemSettingXmlManager::GetInstance()->GetGeneral();
    // Missing general settings count as cooperation switched off.
    if (!general || !general->IsCloudCooperationEnabled()) {
        LoggerLog::Error(kTag, "Send SendLoggerAlertMail to server fail. IsNeedCloudAccess is false. ");
        return CreateErrorReply(kStatusCode400, "Send SendLoggerAlertMail to server failed. IsNeedCloudAccess is false. ");
    }
    const std::string level = Parameter(GetParameters(), "1");
    if (level.empty()) {
        LoggerLog::Error(kTag, "Send SendLoggerAlertMail to server fail. param:error_level is empty. ");
        return CreateErrorReply(kStatusCode400,
                                "Send SendLoggerAlertMail to server failed. parameter:error_level is empty. ");
    }
    const auto control = LoggerLifecycleControl::Get();
    if (!control) {
        LoggerLog::Warning(kTag, "No logger to control.");
        return CreateErrorReply(kStatusCode500, "Send SendLoggerAlertMail to server failed. ");
    }
    // Level "3" passes "0" and "test contact" as the last two arguments; level "1", for example,
    // passes two empty texts.
    const bool contact = level == kContactLevel;
    const std::shared_ptr<SendRequestResult> result =
        control->SendLoggerAlertMailNow(level, "0000", "Test transmission", "test pcs", "test device",
                                        contact ? "0" : "", contact ? "test contact" : "");
    // No result at all and a result that reports failure get the same reply.
    if (!result || !result->IsSuccess()) {
        LoggerLog::Error(kTag, "Send SendLoggerAlertMail to server fail. ");
        return CreateErrorReply(kStatusCode500, "Send SendLoggerAlertMail to server failed. ");
    }
    std::unique_ptr<XmlNode> answer = result->GetResponseData();
    // The answer is moved into the element, which owns it from then on. A success without response
    // data still gives a success reply, with no data attached.
    return CreateSuccessReply(answer ? std::make_shared<XmlNodeDataElement>(std::move(answer)) : nullptr);
}

}  // namespace orvf
