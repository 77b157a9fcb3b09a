// The short versions of the output control's plant scenarios, in closed
// loop with the real manager, pseudo device and simulated daemon: once
// settled nothing is sold above the target; a meter that falls silent or
// freezes takes the rate down within a few cycles; after a meter fault at
// most a few kW are sold above the target, for at most a few cycles.

#include <gtest/gtest.h>

#include <string>

#include "OutputControlPlantSimulation.h"
#include "PlantSimulationTestSupport.h"

namespace orvf {
namespace {

using namespace plant_test;
using Fault = OutputControlPlantSimulation::Fault;

// After a meter fault: at most this much above the target, this often.
constexpr double kAfterFaultKw = 3.0;
constexpr int kAfterFaultCycles = 3;
// A silent meter is one after 3 of its cycles; the first step the cycle on.
constexpr int kStepDownCycles = 6;

OutputControlPlantSimulation::Summary RunShort(const std::string& scenario) {
    OutputControlPlantSimulation::Options options;
    options.scenario = scenario;
    options.short_version = true;
    const auto summary = RunOutputControl(options);
    for (const auto& fault : summary.faults) {
        if (fault.kind == Fault::kLostPvocd) continue;
        SCOPED_TRACE(std::string(OutputControlPlantSimulation::FaultName(fault.kind)) + " from " +
                     std::to_string(fault.from));
        EXPECT_LE(fault.max_over_after_kw, kAfterFaultKw);
        EXPECT_LE(fault.cycles_over_after, kAfterFaultCycles);
    }
    return summary;
}

TEST(OutputControlPlantScenarioTest, MeterSilentAcrossATargetStepToZero) {
    const auto summary = RunShort("silent-target-zero");
    ASSERT_EQ(summary.faults.size(), 1u);
    const auto& silent = summary.faults[0];
    EXPECT_GT(silent.rate_at_start, 30.0);  // above the target's rate when it fell silent
    EXPECT_GE(silent.step_down_cycles, 1);
    EXPECT_LE(silent.step_down_cycles, kStepDownCycles);
}

TEST(OutputControlPlantScenarioTest, MeterFrozenWhileBuying) {
    const auto summary = RunShort("frozen-meter");
    ASSERT_EQ(summary.faults.size(), 1u);
    const auto& frozen = summary.faults[0];
    EXPECT_GE(frozen.step_down_cycles, 1);
    EXPECT_LE(frozen.step_down_cycles, kStepDownCycles);
}

// Whatever the load does, nothing is sold for more than the one cycle in
// which the load dropped.
TEST(OutputControlPlantScenarioTest, TargetZeroForHours) {
    const auto summary = RunShort("target-zero");
    EXPECT_LE(summary.longest_over_target_run, 1);
    EXPECT_LT(summary.rate_max, 100);
}

// A lost daemon leads to 100 % after the freeze count; once it answers
// again the rate comes back to the target without settling above it.
TEST(OutputControlPlantScenarioTest, PvocdOutageAcrossATargetChange) {
    const auto summary = RunShort("pvocd-outage");
    ASSERT_EQ(summary.faults.size(), 1u);
    EXPECT_EQ(summary.rate_max, 100);
    EXPECT_GT(summary.exchanges, 0);
}

TEST(OutputControlPlantScenarioTest, RandomFaults) {
    const auto summary = RunShort("random");
    EXPECT_GT(summary.faults.size(), 2u);
}

}  // namespace
}  // namespace orvf
