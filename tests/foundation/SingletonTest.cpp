#include "foundation/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/SingletonRegistry.h"

namespace orvf {
namespace {

std::atomic<int> g_built{0};
std::atomic<int> g_destroyed{0};
std::vector<std::string> g_reset_order;

class Rebuilt {
public:
    int value = 0;

private:
    template <class T, SingletonReset Mode>
    friend class ::orvf::Singleton;
    Rebuilt() { ++g_built; }
    ~Rebuilt() { ++g_destroyed; }
};

class KeptInPlace {
public:
    int value = 0;
    int resets = 0;

private:
    template <class T, SingletonReset Mode>
    friend class ::orvf::Singleton;
    KeptInPlace() = default;
    void ResetForTest() {
        value = 0;
        ++resets;
    }
};

using RebuiltSingleton = Singleton<Rebuilt>;
using InPlaceSingleton = Singleton<KeptInPlace, SingletonReset::kInPlace>;

TEST(SingletonTest, ConcurrentFirstUsesBuildOneInstance) {
    RebuiltSingleton::Reset();
    const int built_before = g_built;
    std::vector<std::thread> threads;
    std::vector<Rebuilt*> seen(16, nullptr);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = RebuiltSingleton::Get(); });
    }
    for (std::thread& thread : threads) thread.join();
    for (Rebuilt* instance : seen) EXPECT_EQ(instance, seen[0]);
    EXPECT_EQ(g_built - built_before, 1);
    EXPECT_EQ(RebuiltSingleton::Peek(), seen[0]);
}

TEST(SingletonTest, RebuildResetDestroysAndTheNextUseBuildsAFreshOne) {
    RebuiltSingleton::Get()->value = 7;
    const int destroyed_before = g_destroyed;
    RebuiltSingleton::Reset();
    EXPECT_EQ(g_destroyed - destroyed_before, 1);
    EXPECT_EQ(RebuiltSingleton::Peek(), nullptr);
    EXPECT_EQ(RebuiltSingleton::Get()->value, 0);
}

TEST(SingletonTest, InPlaceResetKeepsTheInstance) {
    KeptInPlace* instance = InPlaceSingleton::Get();
    instance->value = 5;
    InPlaceSingleton::Reset();
    EXPECT_EQ(InPlaceSingleton::Get(), instance);
    EXPECT_EQ(instance->value, 0);
    EXPECT_GE(instance->resets, 1);
}

TEST(SingletonTest, RegistryResetsEverySingletonLaterBuiltFirst) {
    RebuiltSingleton::Get()->value = 3;
    InPlaceSingleton::Get()->value = 4;
    g_reset_order.clear();
    SingletonRegistry::Register([] { g_reset_order.push_back("first"); });
    SingletonRegistry::Register([] { g_reset_order.push_back("second"); });

    SingletonRegistry::ResetAllForTest();

    EXPECT_EQ(RebuiltSingleton::Get()->value, 0);
    EXPECT_EQ(InPlaceSingleton::Get()->value, 0);
    EXPECT_EQ(g_reset_order, (std::vector<std::string>{"second", "first"}));
}

}  // namespace
}  // namespace orvf
