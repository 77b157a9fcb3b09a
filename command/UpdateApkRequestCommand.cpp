/*
 * Runs the package-update script through bash, waits for it and turns the returned status into the
 * reply: 0 gives success, and another value gives a 500 error that carries the number.
 */
#include "command/UpdateApkRequestCommand.h"

#include <chrono>

#include "command/OutsideCommand.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "UdApkRqCmd";
// A package update over a mobile link takes long; the bound only ends a hung one.
constexpr std::chrono::minutes kTimeout{30};

}  // namespace

UpdateApkRequestCommand::UpdateApkRequestCommand(const std::string& id, const std::string& command_name,
                                                 Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

UpdateApkRequestCommand::~UpdateApkRequestCommand() = default;

std::shared_ptr<SendReplyCommand> UpdateApkRequestCommand::Execute() {
    // The script is an argument of bash, so the file needs no execute permission of its own. The
    // calling thread is held meanwhile, for up to the 30 minutes of kTimeout.
    const int status =
        OutsideCommand::Run({"/bin/bash", FileUtil::Rooted("/usr/local/talcee/package_newest")}, kTimeout);
    LoggerLog::Info(kTag, "pack_newest rt [" + std::to_string(status) + "]");
    if (status != 0) return CreateErrorReply(kStatusCode500, "execute command error. [" + std::to_string(status) + "]");
    return CreateSuccessReply();
}

}  // namespace orvf
