#pragma once

// Runs the plant simulations each in a root of its own, prints the summary
// and checks what every run must hold: the rate valid in every cycle and
// nothing over the target (output control) or exported (self-consumption)
// once settled.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "OutputControlPlantSimulation.h"
#include "SelfConsumptionPlantSimulation.h"
#include "foundation/Clock.h"
#include "support/TestRoot.h"

namespace orvf {
namespace plant_test {

template <class Simulation>
typename Simulation::Summary RunPlant(const typename Simulation::Options& options) {
    TestRoot root;
    typename Simulation::Summary summary;
    std::string error;
    const bool ran = Simulation::Run(options, &summary, &error);
    TestRoot::ResetSingletons();
    Clock::Reset();
    EXPECT_TRUE(ran) << error;
    std::printf("%s\n", summary.ToJson().c_str());
    EXPECT_TRUE(summary.rate_always_valid);
    EXPECT_GT(summary.settled_cycles, 0);
    return summary;
}

inline OutputControlPlantSimulation::Summary RunOutputControl(const OutputControlPlantSimulation::Options& options) {
    const auto summary = RunPlant<OutputControlPlantSimulation>(options);
    EXPECT_EQ(summary.settled_cycles_over_target, 0);
    EXPECT_EQ(summary.settled_max_export_over_target, 0.0);
    EXPECT_EQ(summary.history_rows, summary.rate_changes);
    return summary;
}

inline SelfConsumptionPlantSimulation::Summary RunSelfConsumption(SelfConsumptionPlantSimulation::Mode mode,
                                                                   const std::string& scenario, int cycles) {
    SelfConsumptionPlantSimulation::Options options;
    options.mode = mode;
    options.scenario = scenario;
    options.cycles = cycles;
    const auto summary = RunPlant<SelfConsumptionPlantSimulation>(options);
    EXPECT_EQ(summary.cycles, cycles);
    EXPECT_EQ(summary.settled_export_cycles, 0);
    EXPECT_EQ(summary.upr_nonzero_cycles, 0);
    return summary;
}

}  // namespace plant_test
}  // namespace orvf
