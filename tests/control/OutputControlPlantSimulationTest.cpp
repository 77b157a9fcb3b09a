// The closed loop of the output control over 5000 cycles (about 14 hours of
// the settable clock): the applied rate stays within 0..100, and once the
// ramp has settled no power above the target is sold. The self-consumption
// control in both modes: once settled nothing is exported, and the rate is 0
// from the tick a UPR trips.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "OutputControlPlantSimulation.h"
#include "PvocdSimulator.h"
#include "SelfConsumptionPlantSimulation.h"
#include "foundation/Clock.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

TEST(OutputControlPlantSimulationTest, FiveThousandCycles) {
    TestRoot root;
    OutputControlPlantSimulation::Options options;
    OutputControlPlantSimulation::Summary summary;
    std::string error;
    ASSERT_TRUE(OutputControlPlantSimulation::Run(options, &summary, &error)) << error;
    Clock::Reset();
    std::printf("%s\n", summary.ToJson().c_str());
    EXPECT_EQ(summary.cycles, 5000);
    EXPECT_TRUE(summary.rate_always_valid);
    EXPECT_GE(summary.rate_min, 0);
    EXPECT_LE(summary.rate_max, 100);
    EXPECT_GT(summary.settled_cycles, 1000);
    EXPECT_EQ(summary.settled_cycles_over_target, 0);
    EXPECT_EQ(summary.settled_max_export_over_target, 0.0);
    EXPECT_EQ(summary.history_rows, summary.rate_changes);
    EXPECT_GT(summary.exchanges, 0);
}

void RunSelfConsumption(SelfConsumptionPlantSimulation::Mode mode, int cycles) {
    TestRoot root;
    SelfConsumptionPlantSimulation::Options options;
    options.mode = mode;
    options.cycles = cycles;
    SelfConsumptionPlantSimulation::Summary summary;
    std::string error;
    const bool ran = SelfConsumptionPlantSimulation::Run(options, &summary, &error);
    TestRoot::ResetSingletons();
    Clock::Reset();
    ASSERT_TRUE(ran) << error;
    std::printf("%s\n", summary.ToJson().c_str());
    EXPECT_EQ(summary.cycles, cycles);
    EXPECT_TRUE(summary.rate_always_valid);
    EXPECT_GT(summary.settled_cycles, cycles / 3);
    EXPECT_EQ(summary.settled_export_cycles, 0);
    EXPECT_GE(summary.upr_trips, 1);
    EXPECT_GT(summary.first_trip_rate_before, 0.0);
    EXPECT_GT(summary.upr_cycles, 0);
    EXPECT_EQ(summary.upr_nonzero_cycles, 0);
    EXPECT_GT(summary.rate_changes, 10);
}

TEST(OutputControlPlantSimulationTest, SelfConsumptionDigital) {
    RunSelfConsumption(SelfConsumptionPlantSimulation::Mode::kDigital, 2000);
}

TEST(OutputControlPlantSimulationTest, SelfConsumptionAnalog) {
    RunSelfConsumption(SelfConsumptionPlantSimulation::Mode::kAnalog, 2000);
}

}  // namespace
}  // namespace orvf
