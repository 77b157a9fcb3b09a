#pragma once

#include <atomic>
#include <cstdint>

namespace orvf {

// The contact inputs of the logger board: their changes, the power-outage
// contact and the OVGR, UPR and RPR relays.
// Stand-in: the least its callers need until the real class replaces it.
// There is no contact-input library and no polling timer; a relay state is
// passed on when DetectBackwardProc is called.
class DiDoController {
public:
    DiDoController();
    virtual ~DiDoController();
    DiDoController(const DiDoController&) = delete;
    DiDoController& operator=(const DiDoController&) = delete;

    // Starts the 100 ms polling timer when not running.
    void StartTimer();
    // Releases the library and stops the timer.
    void Stop();
    // Whether the timer runs.
    bool IsTimerRunning() const { return timer_running_; }

    // Passes the relay state (1 OVGR, 2 RPR, 3 UPR) to the backward-flow
    // state manager.
    void DetectBackwardProc(std::int32_t state);

private:
    std::atomic<bool> timer_running_{false};
};

}  // namespace orvf
