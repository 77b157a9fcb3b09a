#pragma once

#include <string>

namespace orvf {

// A closed loop around the daemon's real self-consumption control: a plant
// of two PCS (100 kW) whose output follows the applied rate and is capped by
// the sunshine, a load that steps, and a purchase power of load minus PCS
// output that must stay positive (no export).
//
// Digital: every cycle is one polling cycle (10 s of the settable clock);
// two purchase meters report their shares of the purchase power and the
// rate steps. A UPR contact trips for a while and is released as the
// contact watch and the state manager release it (zero-output behaviour).
//
// Analog: every cycle is one 100 ms tick of the settable monotonic clock;
// the simulated board's analog input carries the purchase power, the PCS
// outputs are reported every second, and a load drop makes the plant
// export past the UPR level, which the board reports.
//
// Scenarios: "default" (as above); "frozen" (digital: the purchase meters
// freeze on a set that buys, then the load drops behind their back);
// "upr-rampup" (a UPR trips while the rate still climbs after the set-up:
// the contact in digital mode, a load drop past the UPR level in analog
// mode). Every cycle's export is counted; cycles during the frozen meters and
// while the loop settles after them are shown apart.
//
// Needs a root (ORVF_ROOT) of its own: it writes the settings and the
// databases there.
class SelfConsumptionPlantSimulation {
public:
    enum class Mode { kDigital, kAnalog };

    struct Options {
        Mode mode = Mode::kDigital;
        std::string scenario = "default";
        int cycles = 2000;
    };

    struct Summary {
        int cycles = 0;
        double rate_min = 100.0;
        double rate_max = 0.0;
        bool rate_always_valid = true;  // finite, within 0..100, 0.1 steps
        int settled_cycles = 0;
        int settled_export_cycles = 0;
        double settled_max_export_kw = 0.0;
        int export_cycles = 0;
        double max_export_kw = 0.0;
        int upr_trips = 0;
        int upr_cycles = 0;           // cycles with the UPR in force
        int upr_nonzero_cycles = 0;   // of those, cycles with a rate above 0
        int first_trip_cycle = -1;
        double first_trip_rate_before = 0.0;
        double energy_purchased_kwh = 0.0;
        double energy_exported_kwh = 0.0;
        double energy_curtailed_kwh = 0.0;
        int rate_changes = 0;
        // The frozen meters (-1: none): export during and after, and the
        // cycles from the freeze to the first lower rate.
        int frozen_from = -1;
        int frozen_to = -1;
        double frozen_rate_at_start = 0.0;
        int frozen_export_cycles = 0;
        double frozen_max_export_kw = 0.0;
        int after_frozen_export_cycles = 0;
        double after_frozen_max_export_kw = 0.0;
        int frozen_step_down_cycles = -1;
        std::string ToJson() const;
    };

    // Runs the loop; false (with the reason) when the set-up failed.
    static bool Run(const Options& options, Summary* summary, std::string* error);
};

}  // namespace orvf
