/*
 * Uploads one local file over SFTP and answers with its file name. Source and destination must
 * both pass the argument check before the source is resolved to a local path, and only then does
 * the transfer start. Each kind of failure is logged and has its own status: 400 for the
 * arguments, 701 for the source and 500 for the transfer.
 */
#include "command/UploadFileRequestCommand.h"

#include "command/FileTransferPaths.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/SftpUtil.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "UdFlRqCmd";

}  // namespace

UploadFileRequestCommand::UploadFileRequestCommand(const std::string& id, const std::string& command_name,
                                                   Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

UploadFileRequestCommand::~UploadFileRequestCommand() = default;

std::shared_ptr<SendReplyCommand> UploadFileRequestCommand::Execute() {
    const Parameters parameters = GetParameters();
    const std::string source = Parameter(parameters, "1");
    const std::string destination = Parameter(parameters, "2");
    // Built before the arguments are checked, so it may hold arbitrary request text; the log line
    // below therefore passes it through Escape.
    const std::string pair = "[" + source + "] [" + destination + "]";
    if (!FileTransferPaths::IsSafeArgument(source) || !FileTransferPaths::IsSafeArgument(destination)) {
        LoggerLog::Warning(kTag, LogSafeText::Escape("Rq param err. " + pair));
        return CreateErrorReply(kStatusCode400, "Request parameter error. " + pair);
    }
    // A file outside the transfer folders is answered as a missing one: the
    // reply tells nothing of what exists there.
    const std::string local = FileTransferPaths::ResolveSource(source);
    if (local.empty()) {
        LoggerLog::Warning(kTag, LogSafeText::Escape("[" + source + "] is not exist."));
        return CreateErrorReply(kStatusCode701, "[" + source + "] is not exist.");
    }
    // The transfer gets local, the path ResolveSource accepted. Passing source instead would
    // bypass the limit to the transfer folders.
    if (!SftpUtil::Put(local, destination)) {
        const std::string transfer = "src:[" + source + "] dest:[" + destination + "]";
        LoggerLog::Warning(kTag, LogSafeText::Escape("uplaod fail. " + transfer));
        return CreateErrorReply(kStatusCode500, "uplaod failed. " + transfer);
    }
    return CreateSingleRecordReply(FileUtil::GetFileName(source));
}

}  // namespace orvf
