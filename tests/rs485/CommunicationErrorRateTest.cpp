/*
 * Exercises a counter of cycles, successes and errors that turns its counts into two rates, first
 * on one thread and then with several threads counting while another reads. The error rate is
 * errors over all results; the system error rate is the share of cycles without a success, held at
 * 0 or above. Taking the rates with a reset starts a new period, but whether the device has
 * answered depends on the current cycle and outlives the reset.
 */
#include "rs485/CommunicationErrorRate.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

// A value no rate can take: an output left untouched keeps it.
constexpr float kUntouched = -1.0f;

// Starts all the cycles before it counts any result. The rates come from totals alone, so this
// order does not affect them.
void Count(CommunicationErrorRate& rate, int cycles, int successes, int errors) {
    for (int i = 0; i < cycles; ++i) rate.StartCycle();
    for (int i = 0; i < successes; ++i) rate.CountSuccess();
    for (int i = 0; i < errors; ++i) rate.CountError();
}

TEST(CommunicationErrorRateTest, RatesFromTheCounts) {
    struct Case {
        const char* name;
        int cycles;
        int successes;
        int errors;
        float error_rate;
        float system_error_rate;
    };
    // In the first row the error rate is 2 / (5 + 2), while 1 - 5/3 would be negative and gives 0.
    // In the second both are 0.75, from 3/4 and from 1 - 1/4. A rate whose divisor is zero is not
    // written, so the output keeps kUntouched.
    const Case cases[] = {
        {"five successes, two errors in three cycles", 3, 5, 2, 2.0f / 7.0f, 0.0f},
        {"one success, three errors in four cycles", 4, 1, 3, 0.75f, 0.75f},
        {"errors only", 2, 0, 4, 1.0f, 1.0f},
        {"cycles without exchanges", 5, 0, 0, kUntouched, 1.0f},
        {"exchanges without cycles", 0, 1, 1, 0.5f, kUntouched},
        {"nothing", 0, 0, 0, kUntouched, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommunicationErrorRate rate;
        Count(rate, c.cycles, c.successes, c.errors);
        float error_rate = kUntouched;
        float system_error_rate = kUntouched;
        // Reading does not clear the counts, which is why the same object can be asked again
        // below. GetRatesAndReset has to come last.
        rate.GetRates(&error_rate, &system_error_rate);
        EXPECT_FLOAT_EQ(c.error_rate, error_rate);
        EXPECT_FLOAT_EQ(c.system_error_rate, system_error_rate);

        // Either output alone, the other pointer null.
        float only_error = kUntouched;
        rate.GetRates(&only_error, nullptr);
        EXPECT_FLOAT_EQ(c.error_rate, only_error);
        float only_system = kUntouched;
        rate.GetRates(nullptr, &only_system);
        EXPECT_FLOAT_EQ(c.system_error_rate, only_system);

        // The one-step form gives the same rates and the counts behind them.
        float taken_error = kUntouched;
        float taken_system = kUntouched;
        const CommunicationErrorRate::Counts taken = rate.GetRatesAndReset(&taken_error, &taken_system);
        EXPECT_FLOAT_EQ(c.error_rate, taken_error);
        EXPECT_FLOAT_EQ(c.system_error_rate, taken_system);
        EXPECT_EQ(static_cast<std::uint32_t>(c.cycles), taken.cycle_count);
        EXPECT_EQ(static_cast<std::uint32_t>(c.successes), taken.success_count);
        EXPECT_EQ(static_cast<std::uint32_t>(c.errors), taken.error_count);
        EXPECT_EQ(static_cast<std::uint32_t>(c.successes + c.errors), taken.result_count);
    }
}

TEST(CommunicationErrorRateTest, ResetLeavesTheOutputsAsTheCallerSetThem) {
    using ResetCall = void (*)(CommunicationErrorRate&);
    // The two ways to clear the counts, the second with both outputs null; they must leave the
    // same state behind.
    const ResetCall resets[] = {
        [](CommunicationErrorRate& rate) { rate.Reset(); },
        [](CommunicationErrorRate& rate) { rate.GetRatesAndReset(nullptr, nullptr); },
    };
    for (ResetCall reset : resets) {
        CommunicationErrorRate rate;
        Count(rate, 4, 1, 3);
        reset(rate);
        // The RS-485 device controller starts both at 0.0 and so logs 0.
        float error_rate = 0.0f;
        float system_error_rate = 0.0f;
        rate.GetRates(&error_rate, &system_error_rate);
        EXPECT_EQ(0.0f, error_rate);
        EXPECT_EQ(0.0f, system_error_rate);
        // A second reset straight after the first: all counts are zero and the outputs still hold
        // the caller's 0.0.
        const CommunicationErrorRate::Counts after = rate.GetRatesAndReset(&error_rate, &system_error_rate);
        EXPECT_EQ(0u, after.result_count + after.error_count + after.cycle_count + after.success_count);
        EXPECT_EQ(0.0f, error_rate);
        EXPECT_EQ(0.0f, system_error_rate);
    }
}

TEST(CommunicationErrorRateTest, AnsweredUntilTheNextCycleWhateverTheReset) {
    CommunicationErrorRate rate;
    EXPECT_FALSE(rate.HasResponded());
    rate.StartCycle();
    rate.CountError();
    EXPECT_FALSE(rate.HasResponded()) << "a failed exchange is no answer";
    rate.CountSuccess();
    EXPECT_TRUE(rate.HasResponded());
    // Clearing the counts in the middle of a cycle must not make a device that has answered look
    // silent; only StartCycle does that.
    rate.Reset();
    EXPECT_TRUE(rate.HasResponded());
    rate.GetRatesAndReset(nullptr, nullptr);
    EXPECT_TRUE(rate.HasResponded());
    rate.StartCycle();
    EXPECT_FALSE(rate.HasResponded());
}

TEST(CommunicationErrorRateTest, MoreSuccessesThanCyclesIsNoNegativeRate) {
    CommunicationErrorRate rate;
    // A cycle begun before the reset, answered after it.
    rate.StartCycle();
    rate.Reset();
    rate.CountSuccess();
    // The reset dropped the first cycle but its success came afterwards, so the period has one
    // cycle and two successes. 1 - 2/1 would be -1, and the rate must be 0.
    rate.StartCycle();
    rate.CountSuccess();
    float system_error_rate = kUntouched;
    rate.GetRates(nullptr, &system_error_rate);
    EXPECT_EQ(0.0f, system_error_rate);
}

TEST(CommunicationErrorRateTest, ReadingWhileCountingLosesNothing) {
    constexpr int kThreads = 4;
    constexpr int kLeastRounds = 20000;
    // The counting goes on until the reader has read this many periods, so
    // that reads surely fall among the counts however the threads are run.
    constexpr int kLeastPeriods = 50;
    CommunicationErrorRate rate;
    std::atomic<int> periods{0};
    std::atomic<int> counting{kThreads};
    std::vector<int> rounds(kThreads, 0);
    std::vector<std::thread> counters;
    for (int t = 0; t < kThreads; ++t) {
        counters.emplace_back([&, t] {
            int i = 0;
            // Both conditions must be met to stop: enough rounds and enough periods read. The main
            // thread keeps taking periods until every counter is done, so this wait comes to an
            // end.
            for (; i < kLeastRounds || periods.load() < kLeastPeriods; ++i) {
                rate.StartCycle();
                // Every thread its own mix, so the periods differ.
                if ((i + t) % 3 == 0) {
                    rate.CountError();
                } else {
                    rate.CountSuccess();
                }
                // An extra error in one round of five, so results outnumber cycles. Thread numbers
                // stay below 5, so each thread has such rounds.
                if (i % 5 == t) rate.CountError();
            }
            // Each thread writes its own element, and the main thread reads them only after the
            // joins.
            rounds[t] = i;
            --counting;
        });
    }

    CommunicationErrorRate::Counts sum;
    auto take = [&] {
        float error_rate = kUntouched;
        float system_error_rate = kUntouched;
        const CommunicationErrorRate::Counts taken = rate.GetRatesAndReset(&error_rate, &system_error_rate);
        // Each period is whole: its rates are those of its own counts.
        EXPECT_EQ(taken.result_count, taken.error_count + taken.success_count);
        if (taken.result_count != 0) {
            EXPECT_FLOAT_EQ(static_cast<float>(taken.error_count) / static_cast<float>(taken.result_count),
                            error_rate);
        }
        sum.result_count += taken.result_count;
        sum.error_count += taken.error_count;
        sum.cycle_count += taken.cycle_count;
        sum.success_count += taken.success_count;
        ++periods;
    };
    while (counting.load() > 0) take();
    for (std::thread& counter : counters) counter.join();
    // Collects what was counted after the loop's last take. With all threads joined nothing can be
    // added any more, so the sum is complete.
    take();

    std::uint32_t cycles = 0;
    std::uint32_t successes = 0;
    std::uint32_t errors = 0;
    // Replays each thread's rounds with the same two conditions, which must be kept in step with
    // the loop above. Round 0 of thread 0, for example, is one cycle with two errors and no
    // success. A count lost or taken twice at a reset would make the totals differ.
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < rounds[t]; ++i) {
            ++cycles;
            if ((i + t) % 3 == 0) {
                ++errors;
            } else {
                ++successes;
            }
            if (i % 5 == t) ++errors;
        }
    }
    EXPECT_EQ(cycles, sum.cycle_count);
    EXPECT_EQ(successes, sum.success_count);
    EXPECT_EQ(errors, sum.error_count);
    EXPECT_EQ(successes + errors, sum.result_count);
}

}  // namespace
}  // namespace orvf
