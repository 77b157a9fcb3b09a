#pragma once

#include <Poco/Timestamp.h>

#include <cstdint>
#include <functional>

namespace orvf {

// The one source of "now" for the whole program. It normally follows the
// system clock; tests (and tools) may fix it at a value or shift it, so that
// every timer, deadline and stamp derived from it moves together.
// Now is lock-free; every operation may be called from any thread.
//
// A thread that sleeps until a time of this clock registers a change
// listener, so that Set, Advance and Reset wake it instead of it having to
// read the clock again and again.
class Clock {
public:
    Clock() = delete;

    // The current time: the fixed value when the clock is fixed, otherwise
    // the system clock plus the offset collected by Advance.
    static Poco::Timestamp Now();

    // Fixes the clock at the value; it stays there until Advance or Reset.
    static void Set(const Poco::Timestamp& value);

    // Moves a fixed clock by that many microseconds (negative goes back).
    // On a clock that is not fixed, shifts the system clock by that much.
    static void Advance(Poco::Timestamp::TimeDiff microseconds);

    // Back to the plain system clock: not fixed, no offset.
    static void Reset();

    // Milliseconds of the monotonic clock (CLOCK_MONOTONIC): for durations
    // that must not jump when the wall clock is set. Tests may fix it or
    // move it; the wall-clock operations above leave it alone, and these
    // leave the wall clock alone. Lock-free like Now.
    static std::int64_t MonotonicMs();
    // Fixes the monotonic clock at that many milliseconds.
    static void SetMonotonicMs(std::int64_t milliseconds);
    // Moves a fixed monotonic clock; shifts an unfixed one.
    static void AdvanceMonotonicMs(std::int64_t milliseconds);
    // Back to the plain monotonic clock.
    static void ResetMonotonic();

    // Calls the listener after every Set, Advance and Reset of either clock,
    // on the thread that made the change. Listeners run under the listeners' lock: one
    // must be quick and must neither change the clock nor add or remove
    // listeners. Answers an id for RemoveChangeListener.
    static int AddChangeListener(std::function<void()> listener);
    // Once it returns, the listener is not running and is never called again.
    static void RemoveChangeListener(int id);
};

}  // namespace orvf
