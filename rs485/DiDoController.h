#pragma once

#include <atomic>
#include <chrono>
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
// flag from its own thread, which wakes the watch's thread; that consumes
// the pending change records into the contact-status table and the
// InputContactController, which hands back the contact changes and the
// OVGR, UPR and RPR relay changes. A relay change is written to the relay
// history and uploaded, and the UPR relay drives the self-consumption
// control and the backward-flow state. What goes upwards goes through the
// ContactWatchOutlets given.
//
// The watch's thread sleeps until the board has something: an event, the
// library's signal or a stop. A board that refuses to start is asked again
// after a wait that doubles from 100 ms to 5 s; watching begins at the
// first start that succeeds, however late.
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

    // First and longest wait before a board that refused to start is asked
    // again.
    static constexpr std::chrono::milliseconds kFirstRetry{100};
    static constexpr std::chrono::milliseconds kLongestRetry{5000};
    // Longest sleep of a running watch without an event: one more look at
    // the flag, which costs nothing when it is clear.
    static constexpr std::chrono::milliseconds kQuietCheck{60000};
    // The wait before the next start of a board that refused this one.
    static std::chrono::milliseconds NextRetry(std::chrono::milliseconds waited);

    // Starts the watch's thread when it does not run.
    void StartTimer();
    // Releases the library and ends the timer; idempotent.
    void Stop();
    // Whether the watch's thread runs.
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
    // watch ends at once.
    void OnLibrarySignal(int signal_number);
    // Takes the event flag's value as the contact word last applied, while
    // the board runs and the plant has contacts.
    void UpdateInputContact();

private:
    // What the board's callback shares with the watch: the event flag and
    // the wake-up of the watch's thread. The callback may come after the
    // watch is gone; it then reaches nothing.
    struct Events {
        std::atomic<std::int32_t> flag{0};
        std::mutex mutex;
        std::condition_variable raised;
        // Under mutex: the watch is to end; something else than the flag
        // wants a look (the library's signal).
        bool stop = false;
        bool poke = false;
        void Raise(std::int32_t value);
        void Poke();
    };

    void TimerLoop();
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
    const std::shared_ptr<Events> events_;
    std::atomic<std::int32_t> stop_flag_{0};
    std::atomic<bool> library_released_{false};

    // Guards the controller and the consumption of records.
    mutable std::mutex watch_mutex_;
    std::unique_ptr<InputContactController> input_contact_controller_;

    std::thread timer_;
    std::atomic<bool> timer_running_{false};
};

}  // namespace orvf
