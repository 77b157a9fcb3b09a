/*
 * Checks the key, enters the lifecycle scope, then splits the key into two decimal numbers for the
 * restart call and runs killall to signal the daemon. The key comes first, so a malformed request
 * gets its 400 without entering the scope. The status of killall is logged and does not change the
 * reply.
 */
#include "command/RestartPcsRequestCommand.h"

#include <cctype>
#include <chrono>
#include <cstdint>

#include "command/CommandLifecycleScope.h"
#include "command/LoggerLifecycleControl.h"
#include "command/OutsideCommand.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "RstartPcsRqCmd";
constexpr std::chrono::seconds kSignalTimeout{10};

bool IsDeviceKey(const std::string& key) {
    if (key.size() != 4) return false;
    for (const char c : key) {
        // The cast keeps a byte above 0x7F from reaching isdigit as a negative value, which is
        // undefined behaviour.
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

}  // namespace

RestartPcsRequestCommand::RestartPcsRequestCommand(const std::string& id, const std::string& command_name,
                                                   Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

RestartPcsRequestCommand::~RestartPcsRequestCommand() = default;

std::shared_ptr<SendReplyCommand> RestartPcsRequestCommand::Execute() {
    const std::string key = Parameter(GetParameters(), "1");
    if (!IsDeviceKey(key)) {
        LoggerLog::Debug(kTag, "Param err. [" + key + "]");
        return CreateErrorReply(kStatusCode400, "Parameter error. [" + key + "]");
    }
    const CommandLifecycleScope scope(kTag);
    if (auto busy = scope.Busy(*this)) return busy;
    // Key "0213" gives channel 2 and address 13. No error value is asked for, since IsDeviceKey
    // let only digits through.
    const std::int32_t channel = StringUtil::ToIntWithBase(key.substr(0, 2), nullptr, 10);
    const std::int32_t address = StringUtil::ToIntWithBase(key.substr(2, 2), nullptr, 10);
    // Whether the PCS was asked shows in the log only: the reply is SUCCESS.
    if (LoggerLifecycleControl* control = scope.ControlOrWarn()) control->RestartPcs(channel, address);
    const int status = OutsideCommand::Run({"killall", "-SIGUSR1", "watchdogd"}, kSignalTimeout);
    LoggerLog::Info(kTag, "Cmd rt [" + std::to_string(status) + "]");
    return CreateSuccessReply();
}

}  // namespace orvf
