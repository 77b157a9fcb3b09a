#pragma once

#include <Poco/Timestamp.h>

namespace orvf {

// The one source of "now" for the whole program. It normally follows the
// system clock; tests (and tools) may fix it at a value or shift it, so that
// every timer, deadline and stamp derived from it moves together.
// All operations are lock-free and may be called from any thread.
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
};

}  // namespace orvf
