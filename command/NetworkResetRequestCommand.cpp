/*
 * Runs the reset script through bash and turns its status into the reply: 0 gives success, any
 * other value an error with kStatusCode500 and the number in its text.
 */
#include "command/NetworkResetRequestCommand.h"

#include <chrono>

#include "command/OutsideCommand.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "NetResetRqCmd";
// Restarting the network interfaces takes seconds; the bound only ends a hung one.
constexpr std::chrono::minutes kTimeout{5};

}  // namespace

NetworkResetRequestCommand::NetworkResetRequestCommand(const std::string& id, const std::string& command_name,
                                                       Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

NetworkResetRequestCommand::~NetworkResetRequestCommand() = default;

std::shared_ptr<SendReplyCommand> NetworkResetRequestCommand::Execute() {
    // Bash gets the script as an argument to read, so the file needs no execute permission.
    const int status =
        OutsideCommand::Run({"/bin/bash", FileUtil::Rooted("/usr/local/talscripts/initial_reset.sh")}, kTimeout);
    // Logged before the status is checked, so successful runs leave a line too.
    LoggerLog::Info(kTag, "initial_reset.sh rt [" + std::to_string(status) + "]");
    // A status of 1, for example, gives "execute command error. [1]".
    if (status != 0) return CreateErrorReply(kStatusCode500, "execute command error. [" + std::to_string(status) + "]");
    return CreateSuccessReply();
}

}  // namespace orvf
