/*
 * One pair of flags for the whole process, guarded by a mutex and announced through one condition
 * variable, serves both as a lock with a time limit and as a stop signal. The constructor waits on
 * it and the destructor frees it, while Pause sleeps on the same variable so that SetStopping can
 * cut it short. The mutex is held just while flags are read or changed, not while a command runs.
 */
#include "command/CommandLifecycleLock.h"

#include <condition_variable>
#include <mutex>

namespace orvf {

namespace {

// Never destroyed: a command thread may still run while the process exits.
struct LockState {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool stopping = false;
};

LockState& State() {
    static auto* state = new LockState();
    return *state;
}

}  // namespace

CommandLifecycleLock::CommandLifecycleLock(std::chrono::milliseconds max_wait) {
    LockState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait_for(lock, max_wait, [&state] { return !state.held || state.stopping; });
    // Tested again because the wait also ends on a timeout with the lock still taken, or on a
    // stop; in both cases held_ stays false.
    if (!state.held && !state.stopping) {
        state.held = true;
        held_ = true;
    }
}

CommandLifecycleLock::~CommandLifecycleLock() {
    // An object that gave up must not clear the flag, which may belong to another command.
    if (!held_) return;
    LockState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.held = false;
    }
    // Pauses and lock waiters share the variable, so waking a single thread could hit a pause and
    // leave a waiter asleep.
    state.changed.notify_all();
}

bool CommandLifecycleLock::Pause(std::chrono::milliseconds duration) {
    LockState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    return !state.changed.wait_for(lock, duration, [&state] { return state.stopping; });
}

void CommandLifecycleLock::SetStopping(bool stopping) {
    LockState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.stopping = stopping;
    }
    state.changed.notify_all();
}

bool CommandLifecycleLock::IsStopping() {
    LockState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.stopping;
}

}  // namespace orvf
