/*
 * Loads one stop frame into the board's contact library and arms it with a trigger fixed at
 * construction. SetFpgaCommand works in a set order: reset the port, fill its slots, then set the
 * trigger, giving up at the first call that returns non-zero. ClearFpgaCommand takes the same
 * mutex, so it cannot run between those steps.
 */
#include "rs485/CtifWrapper.h"

#include <string>

#include "foundation/LoggerLog.h"
#include "platform/BoardInterface.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {
const char kTag[] = "CtifW";
constexpr BoardInterface::Library kLibrary = BoardInterface::Library::kContact;

std::string Port(int port) { return "[C" + std::to_string(port) + "] "; }
}  // namespace

CtifWrapper::CtifWrapper(std::shared_ptr<BoardInterface> board, std::int32_t upr_contact_number)
    : board_(std::move(board)), trigger_(TriggerOf(upr_contact_number)) {}

// The setting is read here once; trigger_ is const, so a later change of the setting takes effect
// only in a new wrapper.
CtifWrapper::CtifWrapper(std::shared_ptr<BoardInterface> board)
    : CtifWrapper(std::move(board), LoggerSettingXmlManager::GetInstance()->GetUPRInputContactNumber()) {}

CtifWrapper::~CtifWrapper() = default;

// Each code is a single bit of its own: contact 3 gives 4, not 3, while 0, 4 or a negative number
// falls to 8.
std::int32_t CtifWrapper::TriggerOf(std::int32_t upr_contact_number) {
    switch (upr_contact_number) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        default:
            return 8;
    }
}

bool CtifWrapper::SetFpgaCommand(int port, const std::uint8_t* frame, int length) {
    std::lock_guard<std::mutex> lock(mutex_);
    int result = board_->ResetPortStopCommands(kLibrary, port);
    if (result != 0) {
        LoggerLog::Error(kTag, Port(port) + "ctif_485_port_reset_stop_cmd NG. ret:" + std::to_string(result));
        return false;
    }
    // The library's slots are numbered from 1, and each receives the same frame.
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        result = board_->SetUnicast(kLibrary, port, slot, length, frame);
        if (result != 0) {
            LoggerLog::Error(kTag, Port(port) + "ctif_485_set_unicast NG. cnt:" + std::to_string(slot) +
                                       " ret:" + std::to_string(result));
            return false;
        }
    }
    // Comes last, once every slot holds the frame. The call names no port, unlike the two before
    // it.
    result = board_->SetTrigger(kLibrary, trigger_);
    if (result != 0) {
        LoggerLog::Error(
            kTag, Port(port) + "ctif_485_set_trigger NG. no:" + std::to_string(static_cast<std::uint32_t>(trigger_)) +
                      " ret:" + std::to_string(result));
        return false;
    }
    LoggerLog::Verbose(kTag, Port(port) + "SetFpgaCommand OK.");
    return true;
}

bool CtifWrapper::ClearFpgaCommand() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (board_->ResetAllStopCommands(kLibrary) != 0) {
        LoggerLog::Error(kTag, "ctif_485_all_reset_stop_cmd NG.");
        return false;
    }
    LoggerLog::Verbose(kTag, "ClearFpgaCommand OK.");
    return true;
}

}  // namespace orvf
