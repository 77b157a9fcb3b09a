/*
 * Uploads the logger's own log file to the destination named in the request and answers with the
 * file's name. The source path comes from LoggerLog and not from the request, so only the
 * destination goes through the argument check.
 */
#include "command/UploadNormalLogRequestCommand.h"

#include "command/FileTransferPaths.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/SftpUtil.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "UdNLogRqCmd";

}  // namespace

UploadNormalLogRequestCommand::UploadNormalLogRequestCommand(const std::string& id, const std::string& command_name,
                                                             Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

UploadNormalLogRequestCommand::~UploadNormalLogRequestCommand() = default;

std::shared_ptr<SendReplyCommand> UploadNormalLogRequestCommand::Execute() {
    const std::string destination = Parameter(GetParameters(), "1");
    // The flush timer writes what is buffered; the upload does not wait.
    LoggerLog::Flush();
    // The path is fetched once, so the checks, the transfer and the reply all speak of the same
    // file.
    const std::string path = LoggerLog::GetFilePath();
    const std::string pair = "[" + path + "] [" + destination + "]";
    // No log path and a refused destination share this reply. The pair tells them apart: without a
    // log path it starts with "[]".
    if (path.empty() || !FileTransferPaths::IsSafeArgument(destination)) {
        LoggerLog::Warning(kTag, LogSafeText::Escape("Rq param err. " + pair));
        return CreateErrorReply(kStatusCode400, "Request parameter error. " + pair);
    }
    // A missing log file is answered with 400 here, while UploadFileRequestCommand answers 701 for
    // a missing source.
    if (!FileUtil::Exists(path)) {
        LoggerLog::Warning(kTag, "[" + path + "] is not exist.");
        return CreateErrorReply(kStatusCode400, "[" + path + "] is not exist.");
    }
    const std::string transfer = "src:[" + path + "] dest:[" + destination + "]";
    if (!SftpUtil::Put(path, destination)) {
        LoggerLog::Warning(kTag, LogSafeText::Escape("uplaod fail. " + transfer));
        return CreateErrorReply(kStatusCode500, "uplaod failed. " + transfer);
    }
    // Logged after the transfer, so the uploaded copy does not contain this line.
    LoggerLog::Debug(kTag, LogSafeText::Escape("Uplaod success. " + transfer));
    return CreateSingleRecordReply(FileUtil::GetFileName(path));
}

}  // namespace orvf
