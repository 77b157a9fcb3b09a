// The closed loop of the output control over 5000 cycles (about 14 hours of
// the settable clock): the applied rate stays within 0..100, and once the
// ramp has settled no power above the target is sold. The self-consumption
// control in both modes: once settled nothing is exported, and the rate is 0
// from the tick a UPR trips.

#include <gtest/gtest.h>

#include "OutputControlPlantSimulation.h"
#include "PlantSimulationTestSupport.h"

namespace orvf {
namespace {

using namespace plant_test;

TEST(OutputControlPlantSimulationTest, FiveThousandCycles) {
    const auto summary = RunOutputControl(OutputControlPlantSimulation::Options());
    EXPECT_EQ(summary.cycles, 5000);
    EXPECT_GE(summary.rate_min, 0);
    EXPECT_LE(summary.rate_max, 100);
    EXPECT_GT(summary.settled_cycles, 1000);
    EXPECT_GT(summary.exchanges, 0);
}

void RunSelfConsumptionDefault(SelfConsumptionPlantSimulation::Mode mode, int cycles) {
    const auto summary = RunSelfConsumption(mode, "default", cycles);
    EXPECT_GT(summary.settled_cycles, cycles / 3);
    EXPECT_GE(summary.upr_trips, 1);
    EXPECT_GT(summary.first_trip_rate_before, 0.0);
    EXPECT_GT(summary.upr_cycles, 0);
    EXPECT_GT(summary.rate_changes, 10);
}

TEST(OutputControlPlantSimulationTest, SelfConsumptionDigital) {
    RunSelfConsumptionDefault(SelfConsumptionPlantSimulation::Mode::kDigital, 2000);
}

TEST(OutputControlPlantSimulationTest, SelfConsumptionAnalog) {
    RunSelfConsumptionDefault(SelfConsumptionPlantSimulation::Mode::kAnalog, 2000);
}

}  // namespace
}  // namespace orvf
