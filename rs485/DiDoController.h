#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "rs485/ContactWatchOutlets.h"

namespace orvf {

class BoardInterface;
class InputContactController;

// Watches the board's contact inputs: the contact library raises an event
// flag from its own thread, and a 100 ms timer consumes the pending change
// records into the contact-status table and the InputContactController,
// which hands back the contact changes and the OVGR, UPR and RPR relay
// changes. A relay change is written to the relay history and uploaded, and
// the UPR relay drives the self-consumption control and the backward-flow
// state. What goes upwards goes through the ContactWatchOutlets given.
//
// A board that refuses to start is asked again at every tick; watching
// begins at the first start that succeeds, however late.
class DiDoController {
public:
    // Bits 0 to 3 of each half: the on and off edges of contacts 1 to 4.
    static constexpr std::uint32_t kEventMask = 0x000F000F;

    DiDoController(std::shared_ptr<BoardInterface> board, std::shared_ptr<ContactWatchOutlets> outlets);
    // Stops. Its owner lets it go on another thread than the timer's, whose
    // tick still runs on the object.
    virtual ~DiDoController();
    DiDoController(const DiDoController&) = delete;
    DiDoController& operator=(const DiDoController&) = delete;

    // Starts the 100 ms timer when it does not run.
    void StartTimer();
    // Releases the library and ends the timer; idempotent.
    void Stop();
    // Whether the timer ticks.
    bool IsTimerRunning() const { return timer_running_; }
    // Whether the library runs and its changes are consumed.
    bool IsWatching() const;
    // The last result of the library's start (-1 before the first).
    std::int32_t GetStartResult() const { return start_result_; }

    // Consumes the pending change records; false when watching must end.
    bool CheckCurrentDIStatus();
    // The watched contacts that changed.
    void NotifyContactChanges(std::shared_ptr<ContactWatchOutlets::ContactList> list);
    // A relay's contact changed (type 1 OVGR, 2 RPR, 3 UPR). Also called by
    // the analog self-consumption control for the UPR condition.
    void OvgrUprRprContactChanged(bool on, std::int32_t type);
    // Hands the relay type on as the backward-flow state.
    void DetectBackwardProc(std::int32_t state);
    std::int32_t GetBackwardFlowState() const { return backward_flow_state_; }
    // The library's signal: a non-zero one releases the library, and the
    // next tick ends watching.
    void OnLibrarySignal(int signal_number);

private:
    void TimerLoop();
    void OnTimer();
    // Starts the library; the controller is made at the first success.
    void TryStart();
    // Removes the callback and stops the library, once.
    void ReleaseLibrary();
    void RecordRelayHistory(std::int32_t type, bool on);
    void SendRelayHistory();

    const std::shared_ptr<BoardInterface> board_;
    const std::shared_ptr<ContactWatchOutlets> outlets_;

    std::atomic<std::int32_t> start_result_{-1};
    std::atomic<std::int32_t> backward_flow_state_{0};
    // Written by the library's thread; shared with its callback so that a
    // late call never reaches a controller that is gone.
    const std::shared_ptr<std::atomic<std::int32_t>> event_flag_;
    std::atomic<std::int32_t> stop_flag_{0};
    std::atomic<bool> library_released_{false};

    // Guards the controller and the consumption of records.
    mutable std::mutex watch_mutex_;
    std::unique_ptr<InputContactController> input_contact_controller_;

    std::mutex timer_mutex_;
    std::condition_variable timer_wake_;
    bool timer_stop_ = false;
    std::thread timer_;
    std::atomic<bool> timer_running_{false};
};

}  // namespace orvf
