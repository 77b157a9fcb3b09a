/*
 * Exercises the settable wall clock and the separate monotonic clock. Their state outlives a
 * single test, so the fixture resets both after each one and no fixed time leaks into the next.
 * Exact comparisons work only while a clock is fixed; for the running wall clock, ExpectSystemPlus
 * brackets the answer between two direct readings. Wall times and offsets are in microseconds,
 * monotonic ones in milliseconds.
 */
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"

#include <Poco/DateTime.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orvf {
namespace {

// The tests read the system clock themselves only to bound what the
// unfixed clock may answer.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        Clock::Reset();
        Clock::ResetMonotonic();
    }

    // Checks that Clock::Now() lies within the system clock plus the offset.
    static void ExpectSystemPlus(Poco::Timestamp::TimeDiff offset) {
        // The order of the three readings matters: now is taken between the other two, so the
        // bounds hold however long the thread is paused, provided the system clock is not set back
        // meanwhile.
        const Poco::Timestamp before;
        const Poco::Timestamp now = Clock::Now();
        const Poco::Timestamp after;
        EXPECT_GE(now, before + offset);
        EXPECT_LE(now, after + offset);
    }
};

const Poco::Timestamp kFixed = Poco::DateTime(2024, 5, 1, 20, 0, 0, 123, 456).timestamp();

TEST_F(ClockTest, FollowsTheSystemClockByDefault) {
    ExpectSystemPlus(0);
}

TEST_F(ClockTest, SetFixesTheClock) {
    Clock::Set(kFixed);
    EXPECT_EQ(Clock::Now(), kFixed);
    EXPECT_EQ(Clock::Now(), kFixed);
    // TimeStamp::Now() must take its time from Clock too, or fixing the clock would not reach its
    // callers.
    EXPECT_EQ(TimeStamp::Now()->GetTimestamp(), kFixed);
    Clock::Set(kFixed - Poco::Timespan::DAYS);
    EXPECT_EQ(Clock::Now(), kFixed - Poco::Timespan::DAYS);
}

TEST_F(ClockTest, AdvanceMovesAFixedClockExactly) {
    Clock::Set(kFixed);
    Clock::Advance(5 * Poco::Timespan::SECONDS);
    EXPECT_EQ(Clock::Now(), kFixed + 5 * Poco::Timespan::SECONDS);
    // Counts from the time already moved: +5 s, then -7 s and one microsecond, leaves -2 s and one
    // microsecond. The single microsecond would expose rounding.
    Clock::Advance(-7 * Poco::Timespan::SECONDS - 1);
    EXPECT_EQ(Clock::Now(), kFixed - 2 * Poco::Timespan::SECONDS - 1);
}

TEST_F(ClockTest, AdvanceShiftsAnUnfixedClock) {
    Clock::Advance(Poco::Timespan::HOURS);
    ExpectSystemPlus(Poco::Timespan::HOURS);
    // Offsets add up: 1 h - 3 h = -2 h.
    Clock::Advance(-3 * Poco::Timespan::HOURS);
    ExpectSystemPlus(-2 * Poco::Timespan::HOURS);

    // Fixing wins over the offset; a reset clears both.
    Clock::Set(kFixed);
    EXPECT_EQ(Clock::Now(), kFixed);
    Clock::Reset();
    ExpectSystemPlus(0);
}

TEST_F(ClockTest, ResetReturnsToTheSystemClock) {
    Clock::Set(kFixed);
    Clock::Advance(Poco::Timespan::DAYS);
    Clock::Reset();
    ExpectSystemPlus(0);
}

TEST_F(ClockTest, ConcurrentAdvancesAreAllCounted) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    Clock::Set(kFixed);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < kSteps; ++i) {
                    // If two threads could overwrite each other's step, the total would fall short
                    // of 4 * 20000 = 80000 microseconds.
                    Clock::Advance(1);
                    (void)Clock::Now();
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(Clock::Now(), kFixed + kThreads * kSteps);

    Clock::Reset();
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < kSteps; ++i) {
                    // The same for the offset of an unfixed clock: 80000 steps of 1 ms make 80 s.
                    Clock::Advance(Poco::Timespan::MILLISECONDS);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    ExpectSystemPlus(kThreads * kSteps * Poco::Timespan::MILLISECONDS);
}

// The monotonic clock is fixed, moved and reset on its own: the wall clock
// does not follow it, nor it the wall clock.
TEST_F(ClockTest, TheMonotonicClockIsSettableApartFromTheWallClock) {
    const std::int64_t before = Clock::MonotonicMs();
    EXPECT_GT(before, 0);
    EXPECT_GE(Clock::MonotonicMs(), before);

    Clock::SetMonotonicMs(5000);
    Clock::Set(kFixed);
    Clock::AdvanceMonotonicMs(250);
    EXPECT_EQ(Clock::MonotonicMs(), 5250);
    EXPECT_EQ(Clock::Now(), kFixed);
    // Moves the wall clock by one second; neither this nor the Reset after it may touch the
    // monotonic 5250.
    Clock::Advance(1000000);
    Clock::Reset();
    EXPECT_EQ(Clock::MonotonicMs(), 5250);
    ExpectSystemPlus(0);

    Clock::ResetMonotonic();
    Clock::AdvanceMonotonicMs(60000);
    EXPECT_GE(Clock::MonotonicMs(), before + 60000);
    Clock::ResetMonotonic();
    // Shows that the added 60 s are gone. This holds as long as less than a minute has passed
    // since before was read.
    EXPECT_LT(Clock::MonotonicMs(), before + 60000);
}

}  // namespace
}  // namespace orvf
