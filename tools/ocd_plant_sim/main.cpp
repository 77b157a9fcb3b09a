// The output-control plant simulation as a program: runs the loop of a
// scenario in a root of its own and prints its JSON summary; with
// --self-consumption the loop of the self-consumption control in the mode
// given.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "OutputControlPlantSimulation.h"
#include "SelfConsumptionPlantSimulation.h"

namespace {

// The output control's scenario names come from the simulation itself, so that list follows its
// code. The self-consumption names are written out in the last line and have to be kept in step by
// hand.
void Usage() {
    std::printf("usage: ocd_plant_sim [--scenario NAME] [--short] [--cycles N] [--seconds-per-cycle S] [--seed N]\n"
                "                     [--no-faults] [--self-consumption digital|analog]\n"
                "  runs the output control against a simulated plant and pvocd in a root of its own\n"
                "  (ORVF_ROOT, or a new folder under /tmp) and prints a JSON summary\n"
                "  scenarios:");
    for (const std::string& name : orvf::OutputControlPlantSimulation::ScenarioNames()) {
        std::printf(" %s", name.c_str());
    }
    std::printf("\n  with --self-consumption: default, frozen (digital), upr-rampup\n");
}

}  // namespace

int main(int argc, char** argv) {
    orvf::OutputControlPlantSimulation::Options options;
    std::string self_consumption;
    std::string scenario;
    // An option that takes a value matches only when another argument follows, so a trailing
    // "--cycles" falls through to the unknown-argument branch and exits with 2. The ++i inside a
    // branch consumes the value, which keeps the loop from reading it as an option.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--cycles" && i + 1 < argc) {
            options.cycles = std::atoi(argv[++i]);
        } else if (arg == "--seconds-per-cycle" && i + 1 < argc) {
            options.seconds_per_cycle = std::atoi(argv[++i]);
        } else if (arg == "--scenario" && i + 1 < argc) {
            // Kept apart from options because the self-consumption switch may come later on the
            // line, and each simulation keeps its own default when no name was given.
            scenario = argv[++i];
        } else if (arg == "--seed" && i + 1 < argc) {
            options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--short") {
            options.short_version = true;
        } else if (arg == "--self-consumption" && i + 1 < argc) {
            self_consumption = argv[++i];
        } else if (arg == "--no-faults") {
            options.faults = false;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
            return 2;
        }
    }
    // The root must be in the environment before either Run starts. mkdtemp writes the name of the
    // new folder over the X characters, so pattern has to be a writable array and holds the real
    // path afterwards.
    if (std::getenv("ORVF_ROOT") == nullptr) {
        char pattern[] = "/tmp/ocdplantXXXXXX";
        if (::mkdtemp(pattern) == nullptr) return 1;
        ::setenv("ORVF_ROOT", pattern, 1);
    }
    std::string error;
    if (!self_consumption.empty()) {
        orvf::SelfConsumptionPlantSimulation::Options sc_options;
        // Only the exact word "analog" picks the analog mode; every other word runs the digital
        // one.
        sc_options.mode = self_consumption == "analog" ? orvf::SelfConsumptionPlantSimulation::Mode::kAnalog
                                                       : orvf::SelfConsumptionPlantSimulation::Mode::kDigital;
        if (!scenario.empty()) sc_options.scenario = scenario;
        // A count of 0 or below, which atoi also gives for text that is not a number, leaves the
        // default of 2000 cycles. The seed, fault, short and seconds-per-cycle options are not
        // passed on in this mode.
        if (options.cycles > 0) sc_options.cycles = options.cycles;
        orvf::SelfConsumptionPlantSimulation::Summary sc_summary;
        if (!orvf::SelfConsumptionPlantSimulation::Run(sc_options, &sc_summary, &error)) {
            // Errors go to stderr, so stdout carries nothing but the JSON summary and can be piped
            // to a parser.
            std::fprintf(stderr, "ocd_plant_sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", sc_summary.ToJson().c_str());
        return 0;
    }
    if (!scenario.empty()) options.scenario = scenario;
    orvf::OutputControlPlantSimulation::Summary summary;
    if (!orvf::OutputControlPlantSimulation::Run(options, &summary, &error)) {
        std::fprintf(stderr, "ocd_plant_sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", summary.ToJson().c_str());
    return 0;
}
