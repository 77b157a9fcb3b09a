#pragma once

#include <chrono>
#include <thread>

namespace orvf {

// Polls the predicate until it holds or the timeout has passed (measured on
// the steady clock, not on the settable program clock); answers the last
// result. The predicate is asked at least once and once more at the deadline.
template <class Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace orvf
