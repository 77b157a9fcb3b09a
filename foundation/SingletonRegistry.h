#pragma once

#include <functional>

namespace orvf {

// The list of test resets of every process-wide instance. Each singleton puts
// its reset here when it is first built (see Singleton), so a test root can
// put the whole process back to a fresh state with one call, whatever the
// test used. Production code never calls ResetAllForTest.
class SingletonRegistry {
public:
    SingletonRegistry() = delete;

    // Adds a reset. Resets run in the reverse order of their registration:
    // an instance built later may use one built earlier, never the reverse.
    static void Register(std::function<void()> reset);

    // Tests only: runs every registered reset. A reset may build or register
    // again; those run at the next call.
    static void ResetAllForTest();
};

}  // namespace orvf
