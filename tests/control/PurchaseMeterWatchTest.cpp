// The frozen-meter rule on its own: identical sets in a row while the rate
// moved by the rule's share freeze the meter; a different set thaws it; a
// reading that is no number never repeats.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "control/PurchaseMeterWatch.h"

namespace orvf {
namespace {

using Change = PurchaseMeterWatch::Change;

TEST(PurchaseMeterWatchTest, IdenticalSetsWhileTheRateMovedFreezeTheMeter) {
    struct Step {
        const char* what;
        std::vector<double> raw;
        double rate;
        Change change;
        bool frozen;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three sets, 5 % of move.
    const std::vector<Step> steps = {
        {"first set", {150, 50}, 10, Change::kNone, false},
        {"same, rate up 3", {150, 50}, 13, Change::kNone, false},
        {"same, rate up 1: three sets, moved 4", {150, 50}, 14, Change::kNone, false},
        {"same, moved 5", {150, 50}, 15, Change::kFroze, true},
        {"same: stays frozen while the rate falls", {150, 50}, 12, Change::kNone, true},
        {"one meter differs: thawed", {150, 51}, 10, Change::kThawed, false},
        {"same, back and forth by 5", {150, 51}, 15, Change::kNone, false},
        {"three sets, range 5", {150, 51}, 12, Change::kFroze, true},
        {"no number", {nan, 51}, 12, Change::kThawed, false},
        {"no number again is no repeat", {nan, 51}, 17, Change::kNone, false},
        {"", {nan, 51}, 22, Change::kNone, false},
        {"fewer meters: another set", {150}, 22, Change::kNone, false},
        {"no set", {}, 30, Change::kNone, false},
        {"the run goes on", {150}, 27, Change::kNone, false},
        {"three sets, moved 5", {150}, 26, Change::kFroze, true},
    };
    PurchaseMeterWatch watch;
    watch.SetFrozenRule({3, 5.0});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(watch.Observe(step.raw, step.rate), step.change);
        EXPECT_EQ(watch.IsFrozen(), step.frozen);
    }
    EXPECT_EQ(watch.GetIdenticalSets(), 3);
    watch.Reset();
    EXPECT_FALSE(watch.IsFrozen());
    EXPECT_EQ(watch.Observe({150}, 0), Change::kNone);
}

}  // namespace
}  // namespace orvf
