#pragma once

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "foundation/SingletonRegistry.h"

namespace orvf {

// How a test reset treats the instance.
enum class SingletonReset {
    // The instance is destroyed; the next Get builds a new one.
    kRebuild,
    // The instance stays and its ResetForTest() puts it back to a fresh
    // state, for classes whose instance other threads may still hold (the
    // flush threads of the log files, for example).
    kInPlace,
};

// The one process-wide instance of T, built on first use under a once-only
// guard; every singleton of the daemon is reached through it. T makes its
// constructor private and befriends Singleton<T, Mode>. A kRebuild instance
// is destroyed at exit (so its threads are joined); a kInPlace one lives
// until the process ends, for threads that run while the process exits.
// Tests reset it through SingletonRegistry, where the first Get registers
// the reset.
template <class T, SingletonReset Mode = SingletonReset::kRebuild>
class Singleton {
public:
    Singleton() = delete;

    static T* Get() {
        T* instance = Pointer().load(std::memory_order_acquire);
        if (instance != nullptr) return instance;
        std::lock_guard<std::mutex> lock(Mutex());
        instance = Pointer().load(std::memory_order_relaxed);
        if (instance == nullptr) {
            static const bool registered = [] {
                SingletonRegistry::Register(&Singleton::Reset);
                // Destroyed at exit, the later built first; an instance that
                // threads may hold to the very end stays.
                if (Mode == SingletonReset::kRebuild) std::atexit(&Singleton::Reset);
                return true;
            }();
            (void)registered;
            instance = new T();
            Pointer().store(instance, std::memory_order_release);
        }
        return instance;
    }

    // The instance when it has been built, else nullptr; never builds.
    static T* Peek() { return Pointer().load(std::memory_order_acquire); }

    // Tests only (SingletonRegistry calls it). kRebuild: the instance is
    // destroyed outside the guard, so its destructor may join threads that
    // ask for it meanwhile. kInPlace: T::ResetForTest() runs on it.
    static void Reset() {
        if constexpr (Mode == SingletonReset::kInPlace) {
            T* instance = Peek();
            if (instance != nullptr) instance->ResetForTest();
        } else {
            T* old = nullptr;
            {
                std::lock_guard<std::mutex> lock(Mutex());
                old = Pointer().exchange(nullptr, std::memory_order_acq_rel);
            }
            delete old;
        }
    }

private:

    static std::atomic<T*>& Pointer() {
        static std::atomic<T*> pointer{nullptr};
        return pointer;
    }

    static std::mutex& Mutex() {
        static auto* mutex = new std::mutex();
        return *mutex;
    }
};

}  // namespace orvf
