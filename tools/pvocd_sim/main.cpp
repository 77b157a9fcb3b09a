// The simulated output-control daemon as a program: serves the logger's
// requests from the schedule files until SIGINT or SIGTERM, or sends one
// schedule announcement.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "PvocdSimulator.h"

namespace {

// The type a signal handler may write while main reads it; it goes from 0 to 1 once and is not set
// back.
volatile std::sig_atomic_t g_stop = 0;

// Only stores the flag, since little else may be done inside a signal handler; the shutdown itself
// runs in main once its loop sees the 1.
void OnSignal(int) { g_stop = 1; }

void Usage() {
    std::printf(
        "usage: pvocd_sim --socket PATH [--schedule-db FILE] [--info-db FILE] [--logger-socket PATH]\n"
        "                 [--status N] [--fault none|close|wrong-type|oversized|split|hold|silent]\n"
        "                 [--result N] [--announce]\n"
        "  --socket         the output-control socket to listen on\n"
        "  --schedule-db    output_control_schedule.db (time epoch seconds, controlRate)\n"
        "  --info-db        output_control_schedule_update_info.db\n"
        "  --logger-socket  the logger's socket, for --announce\n"
        "  --status         the status of every target answer\n"
        "  --fault          the fault of every answer\n"
        "  --result         the result field of the result replies\n"
        "  --announce       send one schedule announcement, print the logger's result, exit\n");
}

}  // namespace

int main(int argc, char** argv) {
    pvocd_sim::PvocdSimulator::Options options;
    // The value handed to SetStatusOverride when --status is not given.
    int status = -1;
    int result = 0;
    bool announce = false;
    auto fault = pvocd_sim::PvocdSimulator::Fault::kNone;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the value that follows an option by moving the loop's own i on, so the next round
        // starts at the next option. A missing value ends the program with exit code 2. The value
        // is not looked at: "--socket --announce" gives a socket path of "--announce" and no
        // announcement.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--socket") {
            options.socket_path = next();
        } else if (arg == "--schedule-db") {
            options.schedule_db = next();
        } else if (arg == "--info-db") {
            options.info_db = next();
        } else if (arg == "--logger-socket") {
            options.logger_socket = next();
        } else if (arg == "--status") {
            // atoi reads text that is not a number as 0, which replaces the -1.
            status = std::atoi(next().c_str());
        } else if (arg == "--result") {
            result = std::atoi(next().c_str());
        } else if (arg == "--announce") {
            announce = true;
        } else if (arg == "--fault") {
            // An unknown name ends the program before anything is opened; when the option is
            // repeated, the last one counts.
            const std::string name = next();
            using F = pvocd_sim::PvocdSimulator::Fault;
            if (name == "none") fault = F::kNone;
            else if (name == "close") fault = F::kCloseWithoutReply;
            else if (name == "wrong-type") fault = F::kWrongType;
            else if (name == "oversized") fault = F::kOversized;
            else if (name == "split") fault = F::kSplit;
            else if (name == "hold") fault = F::kHoldOpen;
            else if (name == "silent") fault = F::kNoAnswerHold;
            else {
                Usage();
                return 2;
            }
        } else {
            Usage();
            return 2;
        }
    }
    pvocd_sim::PvocdSimulator simulator(options);
    // Needs no --socket and returns before Start; the status, fault and result options have no
    // effect here. A negative answer gives exit code 1, others 0: an answer of 3 prints 3 and
    // exits with 0.
    if (announce) {
        const int answer = simulator.Announce(std::chrono::seconds(60));
        std::printf("%d\n", answer);
        return answer < 0 ? 1 : 0;
    }
    if (options.socket_path.empty()) {
        Usage();
        return 2;
    }
    // All three are set before Start, so that the first request is already answered with them.
    simulator.SetStatusOverride(status);
    simulator.SetFault(fault);
    simulator.SetResult(result, 0, result == 0 ? "OK" : "NG");
    if (!simulator.Start()) {
        std::fprintf(stderr, "pvocd_sim: cannot listen on %s\n", options.socket_path.c_str());
        return 1;
    }
    // Installed only after Start succeeded: until then either signal keeps its default action and
    // simply ends the process.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (g_stop == 0) ::pause();
    simulator.Stop();
    return 0;
}
