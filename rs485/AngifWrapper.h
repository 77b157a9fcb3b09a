#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvf {

class BoardInterface;

// Stores the RS-485 stop commands of the PCSs in the analog-input library,
// which sends them by itself when the analog level passes the UPR trigger
// (analog self-consumption mode). The trigger is asked for at each store.
class AngifWrapper {
public:
    // The analog control's UPR trigger in input counts; empty while there is
    // no analog control. The control layer gives it.
    using UprTriggerSource = std::function<std::optional<std::int32_t>()>;

    static constexpr int kSlotCount = 5;

    AngifWrapper(std::shared_ptr<BoardInterface> board, UprTriggerSource upr_trigger);
    virtual ~AngifWrapper();
    AngifWrapper(const AngifWrapper&) = delete;
    AngifWrapper& operator=(const AngifWrapper&) = delete;

    // As CtifWrapper::SetFpgaCommand; without an analog control the port is
    // left reset and the result is false.
    bool SetFpgaCommand(int port, const std::uint8_t* frame, int length);
    bool ClearFpgaCommand();

private:
    const std::shared_ptr<BoardInterface> board_;
    const UprTriggerSource upr_trigger_;
    std::mutex mutex_;
};

}  // namespace orvf
