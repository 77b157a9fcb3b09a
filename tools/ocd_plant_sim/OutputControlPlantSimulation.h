#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvf {

// A closed loop around the daemon's real output control: the simulated
// output-control daemon answers target powers from a schedule file, the
// pseudo device and the output-control manager run through their public
// operations under the settable clocks, a plant whose PCS output follows the
// applied rate feeds a purchase meter that reads load minus PCS output, and
// the meter's value goes back to the manager. The plant sells its surplus
// only, so the meter steers the rate (the ramp). One cycle is one polling
// cycle of the meter's channel.
//
// Every cycle is counted: export above the target in force is measured in
// each, and each cycle falls in one class, the first that fits: during a
// fault (up to the cycle it ends in, whose rate was decided during it);
// after a fault (until the loop had time to settle, unless the target
// or the load stepped meanwhile); after a step of the target or the load
// (transient); settled. Faults: a silent meter (no
// reading), a frozen meter (its last reading again and again), a lost
// output-control daemon, a reading that is no number.
//
// Scenarios (each with a short version for the test suite): "day" (a
// clear day with every fault once), "silent-target-zero" (the meter falls
// silent, then the target steps to 0), "frozen-meter" (the meter freezes
// while power is bought, then the load drops), "target-zero" (a target of 0
// for hours), "pvocd-outage" (the daemon is lost across a target change),
// "random" (faults, loads and targets drawn at random).
//
// Needs a root (ORVF_ROOT) of its own: it writes the settings, the schedule
// files and the history there.
class OutputControlPlantSimulation {
public:
    enum class Fault { kSilentMeter, kFrozenMeter, kLostPvocd, kNaNReading };

    struct Options {
        std::string scenario = "day";
        bool short_version = false;
        int cycles = 0;  // 0: the scenario's own
        int seconds_per_cycle = 10;
        bool faults = true;
        unsigned seed = 1;  // for "random"
    };

    // What happened around one fault.
    struct FaultFigures {
        Fault kind = Fault::kSilentMeter;
        int from = 0;  // first cycle of the fault
        int to = 0;    // first cycle without it (still counted as during)
        double max_over_during_kw = 0.0;
        int cycles_over_during = 0;
        double max_over_after_kw = 0.0;
        int cycles_over_after = 0;
        // Cycles from the fault's start to the first lower rate; -1: none.
        int step_down_cycles = -1;
        double rate_at_start = 0.0;
        std::string ToJson() const;
    };

    struct Summary {
        std::string scenario;
        int cycles = 0;
        int rate_min = 100;
        int rate_max = 0;
        bool rate_always_valid = true;  // every applied rate within 0..100
        double max_export_over_target = 0.0;  // kW, any cycle
        int cycles_over_target = 0;
        int longest_over_target_run = 0;  // cycles over the target in a row
        int fault_cycles = 0;
        int fault_cycles_over_target = 0;
        double fault_max_export_over_target = 0.0;  // kW, during faults
        int after_fault_cycles = 0;
        int after_fault_cycles_over_target = 0;
        double after_fault_max_export_over_target = 0.0;  // kW
        int transient_cycles = 0;
        int transient_cycles_over_target = 0;
        double transient_max_export_over_target = 0.0;  // kW, ramping after a step
        int settled_cycles = 0;
        int settled_cycles_over_target = 0;
        double settled_max_export_over_target = 0.0;  // kW
        int settled_rate_changes = 0;
        double energy_exported_kwh = 0.0;
        double energy_over_target_kwh = 0.0;
        double energy_curtailed_kwh = 0.0;
        std::int64_t history_rows = 0;
        int rate_changes = 0;
        int exchanges = 0;
        std::vector<FaultFigures> faults;
        std::string ToJson() const;
    };

    static const std::vector<std::string>& ScenarioNames();
    static const char* FaultName(Fault fault);

    // Runs the loop; false (with the reason) when the set-up failed or the
    // scenario is unknown.
    static bool Run(const Options& options, Summary* summary, std::string* error);
};

}  // namespace orvf
