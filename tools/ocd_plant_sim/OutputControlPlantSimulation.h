#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// A closed loop around the daemon's real output control: the simulated
// output-control daemon answers target powers from a schedule file, the
// pseudo device and the output-control manager run through their public
// operations under the settable clock, a plant whose PCS output follows the
// applied rate feeds a purchase meter that reads load minus PCS output, and
// the meter's value goes back to the manager. The plant sells its surplus
// only, so the meter steers the rate (the ramp).
//
// Profiles: clear-sky PV over the day, load steps, target steps. Faults: a
// stale meter (the same reading again and again), a dead meter (no reading),
// a lost output-control daemon, a reading that is no number.
//
// Needs a root (ORVF_ROOT) of its own: it writes the settings, the schedule
// files and the history there.
class OutputControlPlantSimulation {
public:
    struct Options {
        int cycles = 5000;
        int seconds_per_cycle = 10;
        std::string start = "2024-05-01 05:00:00";
        bool faults = true;
    };

    struct Summary {
        int cycles = 0;
        int rate_min = 100;
        int rate_max = 0;
        bool rate_always_valid = true;  // every applied rate within 0..100
        double max_export_over_target = 0.0;      // kW, any cycle
        int cycles_over_target = 0;
        double settled_max_export_over_target = 0.0;  // kW, settled cycles
        int settled_cycles_over_target = 0;
        int settled_cycles = 0;
        double fault_max_export_over_target = 0.0;  // kW, during faults
        double transient_max_export_over_target = 0.0;  // kW, ramping after a step
        int transient_cycles_over_target = 0;
        double energy_exported_kwh = 0.0;
        double energy_curtailed_kwh = 0.0;
        std::int64_t history_rows = 0;
        int rate_changes = 0;
        int exchanges = 0;
        std::string ToJson() const;
    };

    // Runs the loop; false (with the reason) when the set-up failed.
    static bool Run(const Options& options, Summary* summary, std::string* error);
};

}  // namespace orvf
