#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace orvf {

class BoardInterface;

// Stores the RS-485 stop commands of the PCSs in the contact-input library,
// which sends them by itself when the UPR contact closes (digital
// self-consumption mode): faster than any poll cycle. One port's reset, five
// slots and trigger are never interleaved with another call of this wrapper.
class CtifWrapper {
public:
    static constexpr int kSlotCount = 5;

    // upr_contact_number: the UPR contact (UPRInputContactNumber), which
    // chooses the trigger; give the setting's value, as read once at start.
    CtifWrapper(std::shared_ptr<BoardInterface> board, std::int32_t upr_contact_number);
    // The same with the daemon setting's UPR contact.
    explicit CtifWrapper(std::shared_ptr<BoardInterface> board);
    virtual ~CtifWrapper();
    CtifWrapper(const CtifWrapper&) = delete;
    CtifWrapper& operator=(const CtifWrapper&) = delete;

    // The trigger code of a UPR contact number: 1, 2 and 4 for contacts 1 to
    // 3, 8 for any other (the board's own UPR input).
    static std::int32_t TriggerOf(std::int32_t upr_contact_number);
    std::int32_t GetTrigger() const { return trigger_; }

    // The port's stop commands become this frame (the stop query without its
    // length prefix) in all five slots, with the trigger. True when every
    // library call succeeded; a failure after the reset leaves the port
    // without stop commands.
    bool SetFpgaCommand(int port, const std::uint8_t* frame, int length);
    // Empties every port.
    bool ClearFpgaCommand();

private:
    const std::shared_ptr<BoardInterface> board_;
    const std::int32_t trigger_;
    std::mutex mutex_;
};

}  // namespace orvf
