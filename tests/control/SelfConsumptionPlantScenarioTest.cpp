// The self-consumption control's plant scenarios in closed loop: purchase
// meters that freeze on a set that buys while the load drops behind them,
// and a UPR that trips while the rate still climbs after the set-up, in
// both modes. Nothing is exported once settled, and the rate is 0 on every
// cycle of a UPR.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "OutputControlPlantSimulation.h"
#include "SelfConsumptionPlantSimulation.h"
#include "foundation/Clock.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using Mode = SelfConsumptionPlantSimulation::Mode;

SelfConsumptionPlantSimulation::Summary RunScenario(Mode mode, const std::string& scenario, int cycles) {
    TestRoot root;
    SelfConsumptionPlantSimulation::Options options;
    options.mode = mode;
    options.scenario = scenario;
    options.cycles = cycles;
    SelfConsumptionPlantSimulation::Summary summary;
    std::string error;
    const bool ran = SelfConsumptionPlantSimulation::Run(options, &summary, &error);
    TestRoot::ResetSingletons();
    Clock::Reset();
    EXPECT_TRUE(ran) << error;
    std::printf("%s\n", summary.ToJson().c_str());
    EXPECT_EQ(summary.cycles, cycles);
    EXPECT_TRUE(summary.rate_always_valid);
    EXPECT_GT(summary.settled_cycles, 0);
    EXPECT_EQ(summary.settled_export_cycles, 0);
    EXPECT_EQ(summary.upr_nonzero_cycles, 0);
    return summary;
}

TEST(SelfConsumptionPlantScenarioTest, DigitalMetersFrozenWhileBuying) {
    const auto summary = RunScenario(Mode::kDigital, "frozen", 400);
    EXPECT_GE(summary.frozen_step_down_cycles, 1);
    EXPECT_LE(summary.frozen_step_down_cycles, 6);
    EXPECT_LE(summary.after_frozen_export_cycles, 3);
    EXPECT_LE(summary.after_frozen_max_export_kw, 3.0);
}

TEST(SelfConsumptionPlantScenarioTest, DigitalUprTripDuringRampUp) {
    const auto summary = RunScenario(Mode::kDigital, "upr-rampup", 400);
    EXPECT_EQ(summary.upr_trips, 1);
    EXPECT_GT(summary.first_trip_rate_before, 0.0);
    EXPECT_LT(summary.first_trip_rate_before, 100.0);
    EXPECT_GT(summary.upr_cycles, 0);
}

TEST(SelfConsumptionPlantScenarioTest, AnalogUprTripDuringRampUp) {
    const auto summary = RunScenario(Mode::kAnalog, "upr-rampup", 800);
    EXPECT_GE(summary.upr_trips, 1);
    EXPECT_GT(summary.first_trip_rate_before, 0.0);
    EXPECT_LT(summary.first_trip_rate_before, 100.0);
    EXPECT_GT(summary.upr_cycles, 0);
}

}  // namespace
}  // namespace orvf
