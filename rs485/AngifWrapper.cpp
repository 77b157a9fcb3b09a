/*
 * Stores one stop frame for a port in the analog library, or clears the stored commands of the
 * whole library. A store resets the port, asks for the trigger level, fills the slots and sets the
 * trigger, in that order, and gives up at the first step that fails. What was done before that
 * stays done: nothing is rolled back.
 */
#include "rs485/AngifWrapper.h"

#include <string>

#include "foundation/LoggerLog.h"
#include "platform/BoardInterface.h"

namespace orvf {

namespace {
const char kTag[] = "AngifW";
constexpr BoardInterface::Library kLibrary = BoardInterface::Library::kAnalog;

std::string Port(int port) { return "[C" + std::to_string(port) + "] "; }
}  // namespace

AngifWrapper::AngifWrapper(std::shared_ptr<BoardInterface> board, UprTriggerSource upr_trigger)
    : board_(std::move(board)), upr_trigger_(std::move(upr_trigger)) {}

AngifWrapper::~AngifWrapper() = default;

bool AngifWrapper::SetFpgaCommand(int port, const std::uint8_t* frame, int length) {
    // Held over the whole sequence, so that another store or a clear cannot fall between its
    // steps. The trigger source runs under it and must not call back into this object.
    std::lock_guard<std::mutex> lock(mutex_);
    int result = board_->ResetPortStopCommands(kLibrary, port);
    if (result != 0) {
        LoggerLog::Error(kTag, Port(port) + "angif_485_port_reset_stop_cmd NG. ret:" + std::to_string(result));
        return false;
    }
    const std::optional<std::int32_t> trigger = upr_trigger_ ? upr_trigger_() : std::nullopt;
    if (!trigger) {
        LoggerLog::Error(kTag, Port(port) + "sc ang no object.");
        return false;
    }
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        result = board_->SetUnicast(kLibrary, port, slot, length, frame);
        if (result != 0) {
            LoggerLog::Error(kTag, Port(port) + "angif_485_set_unicast NG. cnt:" + std::to_string(slot) +
                                       " ret:" + std::to_string(result));
            return false;
        }
    }
    // The trigger is given for the library, not for the port: after two stores, the later one's
    // level is the last the library was given.
    result = board_->SetTrigger(kLibrary, *trigger);
    if (result != 0) {
        LoggerLog::Error(kTag, Port(port) + "angif_485_set_trigger NG. no:" + std::to_string(*trigger) +
                                   " ret:" + std::to_string(result));
        return false;
    }
    LoggerLog::Verbose(kTag, Port(port) + "SetFpgaCommand OK.");
    return true;
}

bool AngifWrapper::ClearFpgaCommand() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (board_->ResetAllStopCommands(kLibrary) != 0) {
        LoggerLog::Error(kTag, "angif_485_all_reset_stop_cmd NG. no:");
        return false;
    }
    LoggerLog::Verbose(kTag, "ClearFpgaCommand OK.");
    return true;
}

}  // namespace orvf
