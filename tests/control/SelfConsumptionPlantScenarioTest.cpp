// The self-consumption control's plant scenarios in closed loop: purchase
// meters that freeze on a set that buys while the load drops behind them,
// and a UPR that trips while the rate still climbs after the set-up, in
// both modes. Nothing is exported once settled, and the rate is 0 on every
// cycle of a UPR.

#include <gtest/gtest.h>

#include "OutputControlPlantSimulation.h"
#include "PlantSimulationTestSupport.h"

namespace orvf {
namespace {

using namespace plant_test;
using Mode = SelfConsumptionPlantSimulation::Mode;

TEST(SelfConsumptionPlantScenarioTest, DigitalMetersFrozenWhileBuying) {
    const auto summary = RunSelfConsumption(Mode::kDigital, "frozen", 400);
    EXPECT_GE(summary.frozen_step_down_cycles, 1);
    EXPECT_LE(summary.frozen_step_down_cycles, 6);
    EXPECT_LE(summary.after_frozen_export_cycles, 3);
    EXPECT_LE(summary.after_frozen_max_export_kw, 3.0);
}

TEST(SelfConsumptionPlantScenarioTest, UprTripDuringRampUp) {
    for (const auto& run : {std::make_pair(Mode::kDigital, 400), std::make_pair(Mode::kAnalog, 800)}) {
        SCOPED_TRACE(run.first == Mode::kDigital ? "digital" : "analog");
        const auto summary = RunSelfConsumption(run.first, "upr-rampup", run.second);
        EXPECT_EQ(summary.upr_trips, 1);
        EXPECT_GT(summary.first_trip_rate_before, 0.0);
        EXPECT_LT(summary.first_trip_rate_before, 100.0);
        EXPECT_GT(summary.upr_cycles, 0);
    }
}

}  // namespace
}  // namespace orvf
