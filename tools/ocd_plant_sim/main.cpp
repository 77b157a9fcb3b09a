// The output-control plant simulation as a program: runs the loop in a root
// of its own and prints its JSON summary; with --self-consumption the loop
// of the self-consumption control in the mode given.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "OutputControlPlantSimulation.h"
#include "SelfConsumptionPlantSimulation.h"

int main(int argc, char** argv) {
    orvf::OutputControlPlantSimulation::Options options;
    std::string self_consumption;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: ocd_plant_sim [--cycles N] [--seconds-per-cycle S] [--no-faults]"
                        " [--self-consumption digital|analog]\n"
                        "  runs the output control against a simulated plant and pvocd in a root of its own\n"
                        "  (ORVF_ROOT, or a new folder under /tmp) and prints a JSON summary\n");
            return 0;
        } else if (arg == "--cycles" && i + 1 < argc) {
            options.cycles = std::atoi(argv[++i]);
        } else if (arg == "--seconds-per-cycle" && i + 1 < argc) {
            options.seconds_per_cycle = std::atoi(argv[++i]);
        } else if (arg == "--self-consumption" && i + 1 < argc) {
            self_consumption = argv[++i];
        } else if (arg == "--no-faults") {
            options.faults = false;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
            return 2;
        }
    }
    if (std::getenv("ORVF_ROOT") == nullptr) {
        char pattern[] = "/tmp/ocdplantXXXXXX";
        if (::mkdtemp(pattern) == nullptr) return 1;
        ::setenv("ORVF_ROOT", pattern, 1);
    }
    if (!self_consumption.empty()) {
        orvf::SelfConsumptionPlantSimulation::Options sc_options;
        sc_options.mode = self_consumption == "analog" ? orvf::SelfConsumptionPlantSimulation::Mode::kAnalog
                                                       : orvf::SelfConsumptionPlantSimulation::Mode::kDigital;
        sc_options.cycles = options.cycles;
        orvf::SelfConsumptionPlantSimulation::Summary sc_summary;
        std::string error;
        if (!orvf::SelfConsumptionPlantSimulation::Run(sc_options, &sc_summary, &error)) {
            std::fprintf(stderr, "ocd_plant_sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", sc_summary.ToJson().c_str());
        return 0;
    }
    orvf::OutputControlPlantSimulation::Summary summary;
    std::string error;
    if (!orvf::OutputControlPlantSimulation::Run(options, &summary, &error)) {
        std::fprintf(stderr, "ocd_plant_sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", summary.ToJson().c_str());
    return 0;
}
