/*
 * Turns a source and a destination from the request into one SFTP download. Both texts must pass
 * IsSafeArgument before the destination is resolved, and an empty local path stands for every
 * refusal, so a single test covers them. The download gets the source as given and the resolved
 * path; the replies and the log quote the destination as requested.
 */
#include "command/SaveFileRequestCommand.h"

#include "command/FileTransferPaths.h"
#include "foundation/Constants.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/SftpUtil.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "SvFlRqCmd";

}  // namespace

SaveFileRequestCommand::SaveFileRequestCommand(const std::string& id, const std::string& command_name,
                                               Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

SaveFileRequestCommand::~SaveFileRequestCommand() = default;

std::shared_ptr<SendReplyCommand> SaveFileRequestCommand::Execute() {
    const Parameters parameters = GetParameters();
    const std::string source = Parameter(parameters, "1");
    const std::string destination = Parameter(parameters, "2");
    const std::string pair = "[" + source + "] [" + destination + "]";
    // An empty value, an option-like one, a control character or a local
    // path outside the transfer folders: nothing reaches the script.
    const std::string local =
        FileTransferPaths::IsSafeArgument(source) && FileTransferPaths::IsSafeArgument(destination)
            ? FileTransferPaths::ResolveDestination(destination)
            : std::string();
    if (local.empty()) {
        // The whole line is escaped because a value refused here may hold control characters,
        // which would garble the log.
        LoggerLog::Warning(kTag, LogSafeText::Escape("Rq param err. " + pair));
        return CreateErrorReply(kStatusCode400, "Request parameter error. " + pair);
    }
    // The only step that can answer 500: by now the parameters have been accepted, so a failure
    // lies in the transfer.
    if (!SftpUtil::Get(source, local)) {
        LoggerLog::Warning(kTag, LogSafeText::Escape("dl fail src:[" + source + "] dest:[" + destination + "]"));
        return CreateErrorReply(kStatusCode500, "download failed src:[" + source + "] dest:[" + destination + "]");
    }
    return CreateSuccessReply();
}

}  // namespace orvf
