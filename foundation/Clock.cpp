/*
 * Answers wall-clock and monotonic time, each from a fixed value or from the system's clock plus
 * an offset. The two clocks have separate atomics, so moving one leaves the other alone, but they
 * share one listener list. A change stores its atomics first and then runs the listeners on the
 * same thread, so a listener that reads the clock finds the change made. Readers take no lock.
 */
#include "foundation/Clock.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace orvf {

namespace {

using TimeVal = Poco::Timestamp::TimeVal;

// The fixed value and the "not fixed" state share one word so that a reader
// never sees a half-made change; the lowest value stands for "not fixed".
constexpr TimeVal kNotFixed = std::numeric_limits<TimeVal>::min();

// Constant-initialized, so a static object that asks for the time before main already finds an
// unfixed clock with no offset.
std::atomic<TimeVal> fixed_value{kNotFixed};
std::atomic<TimeVal> offset{0};

// Milliseconds, whereas the wall-clock pair above counts microseconds.
std::atomic<std::int64_t> fixed_monotonic{kNotFixed};
std::atomic<std::int64_t> monotonic_offset{0};

static_assert(std::atomic<TimeVal>::is_always_lock_free, "the clock must not take a lock");

// Fixing a clock at the marker value itself would unfix it, so that value moves up by one.
TimeVal ClampFixed(TimeVal value) {
    return value == kNotFixed ? kNotFixed + 1 : value;
}

TimeVal Shift(TimeVal value, TimeVal microseconds) {
    TimeVal result = 0;
    if (__builtin_add_overflow(value, microseconds, &result)) {
        // Saturates instead of wrapping: 5 below the maximum plus 10 stays at the maximum. Going
        // below the range stops one above the marker.
        result = microseconds > 0 ? std::numeric_limits<TimeVal>::max() : kNotFixed + 1;
    }
    return ClampFixed(result);
}

struct Listeners {
    std::mutex mutex;
    int next_id = 0;
    std::vector<std::pair<int, std::function<void()>>> entries;
};

// Never destroyed: singletons that are destroyed at exit remove their
// listeners then, whatever the order of the exit handlers.
Listeners& ChangeListeners() {
    static Listeners* const listeners = new Listeners;
    return *listeners;
}

// Held while the listeners run, so that a removal waits for a call that runs.
void NotifyChange() {
    Listeners& listeners = ChangeListeners();
    std::lock_guard<std::mutex> lock(listeners.mutex);
    for (const auto& entry : listeners.entries) entry.second();
}

}  // namespace

Poco::Timestamp Clock::Now() {
    // Loaded once for both the test and the result, so a Reset in between cannot make the marker
    // come out as a time.
    const TimeVal fixed = fixed_value.load(std::memory_order_acquire);
    if (fixed != kNotFixed) {
        return Poco::Timestamp(fixed);
    }
    Poco::Timestamp now;
    now += offset.load(std::memory_order_relaxed);
    return now;
}

void Clock::Set(const Poco::Timestamp& value) {
    fixed_value.store(ClampFixed(value.epochMicroseconds()), std::memory_order_release);
    NotifyChange();
}

void Clock::Advance(Poco::Timestamp::TimeDiff microseconds) {
    TimeVal fixed = fixed_value.load(std::memory_order_acquire);
    while (fixed != kNotFixed) {
        // A failed exchange reloads fixed and the shift is computed anew, so two Advances at once
        // both count. If a Reset came in between, the loop ends and the shift goes to the offset.
        if (fixed_value.compare_exchange_weak(fixed, Shift(fixed, microseconds),
                                              std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
            NotifyChange();
            return;
        }
    }
    offset.fetch_add(microseconds, std::memory_order_relaxed);
    NotifyChange();
}

void Clock::Reset() {
    // The offset goes first: a reader that sees "not fixed" must not pick up
    // an offset left from before the reset.
    offset.store(0, std::memory_order_relaxed);
    fixed_value.store(kNotFixed, std::memory_order_release);
    NotifyChange();
}

std::int64_t Clock::MonotonicMs() {
    const std::int64_t fixed = fixed_monotonic.load(std::memory_order_acquire);
    if (fixed != kNotFixed) return fixed;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The division drops the part below a millisecond: 12 s and 345678901 ns give 12345.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 +
           monotonic_offset.load(std::memory_order_relaxed);
}

void Clock::SetMonotonicMs(std::int64_t milliseconds) {
    fixed_monotonic.store(ClampFixed(milliseconds), std::memory_order_release);
    NotifyChange();
}

void Clock::AdvanceMonotonicMs(std::int64_t milliseconds) {
    std::int64_t fixed = fixed_monotonic.load(std::memory_order_acquire);
    while (fixed != kNotFixed) {
        if (fixed_monotonic.compare_exchange_weak(fixed, Shift(fixed, milliseconds), std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
            NotifyChange();
            return;
        }
    }
    monotonic_offset.fetch_add(milliseconds, std::memory_order_relaxed);
    NotifyChange();
}

void Clock::ResetMonotonic() {
    // Cleared before the unfixing store, for the same reason as in Reset.
    monotonic_offset.store(0, std::memory_order_relaxed);
    fixed_monotonic.store(kNotFixed, std::memory_order_release);
    NotifyChange();
}

int Clock::AddChangeListener(std::function<void()> listener) {
    Listeners& listeners = ChangeListeners();
    std::lock_guard<std::mutex> lock(listeners.mutex);
    // Ids start at 1 and are not reused after a removal.
    const int id = ++listeners.next_id;
    listeners.entries.emplace_back(id, std::move(listener));
    return id;
}

void Clock::RemoveChangeListener(int id) {
    Listeners& listeners = ChangeListeners();
    // Waits for a notification in progress. An unknown id then changes nothing.
    std::lock_guard<std::mutex> lock(listeners.mutex);
    for (auto it = listeners.entries.begin(); it != listeners.entries.end(); ++it) {
        if (it->first == id) {
            listeners.entries.erase(it);
            return;
        }
    }
}

}  // namespace orvf
