/*
 * Keeps a mutex-guarded list of reset callbacks and runs a copy of it backwards, leaving the list
 * intact for later calls.
 */
#include "foundation/SingletonRegistry.h"

#include <mutex>
#include <utility>
#include <vector>

namespace orvf {

namespace {

std::mutex& RegistryMutex() {
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::vector<std::function<void()>>& Resets() {
    static auto* resets = new std::vector<std::function<void()>>();
    return *resets;
}

}  // namespace

void SingletonRegistry::Register(std::function<void()> reset) {
    // Calling an empty function would throw during a reset.
    if (!reset) return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Resets().push_back(std::move(reset));
}

void SingletonRegistry::ResetAllForTest() {
    std::vector<std::function<void()>> resets;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        resets = Resets();
    }
    // Outside the lock: a reset may stop threads that build other singletons.
    for (auto it = resets.rbegin(); it != resets.rend(); ++it) (*it)();
}

}  // namespace orvf
