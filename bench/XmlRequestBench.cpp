// A command request at 1, 4 and 8 MiB (the body limit) through the executor,
// as the local HTTP server hands it over: parse, command, reply. Shapes: one
// long text (accepted), one long attribute and a dense run of elements
// (refused by the request limits before the parser runs), and a request of
// ordinary records cut at the node limit (accepted). Counters: peak_MiB is
// the rise of the resident memory over the run (freed memory returned to the
// system and the peak mark reset first), x_size that rise over the body size.

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bench/BenchEnvironment.h"
#include "command/ReceiveRequestCommandExecutor.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

std::string Head() { return "<commandRequest id=\"1\"><command>GetEditStateForLogger</command><requestData>"; }
std::string Tail() { return "</requestData></commandRequest>"; }

std::string LongText(std::size_t size) {
    const std::string head = Head() + "<p x=\"1\">";
    const std::string tail = "</p>" + Tail();
    return head + std::string(size - head.size() - tail.size(), 'v') + tail;
}

std::string LongAttribute(std::size_t size) {
    const std::string head = Head() + "<p x=\"1\" v=\"";
    const std::string tail = "\"/>" + Tail();
    return head + std::string(size - head.size() - tail.size(), 'v') + tail;
}

// Records of the purchase-meter command's shape until the size is reached.
std::string Records(std::size_t size, std::size_t max_records) {
    std::string text = Head();
    const std::string tail = Tail();
    for (std::size_t i = 0; text.size() + 64 + tail.size() < size && i < max_records; ++i) {
        text += "<p x=\"" + std::to_string(i % 100) + "\" address=\"F000\">0000000A</p>";
    }
    return text + tail;
}

// The elements of the smallest form, `<p/>`, up to the size.
std::string DenseElements(std::size_t size) {
    std::string text = Head();
    const std::string tail = Tail();
    while (text.size() + 4 + tail.size() <= size) text += "<p/>";
    return text + tail;
}

std::size_t StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size(), field) != 0) continue;
        std::istringstream value(line.substr(field.size() + 1));
        std::size_t kib = 0;
        value >> kib;
        return kib;
    }
    return 0;
}

// How far the resident memory rose above where it stood while `run` ran.
double PeakRiseMiB(const std::function<void()>& run) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak mark back to the current size
    const std::size_t before = StatusKiB("VmRSS:");
    run();
    const std::size_t peak = StatusKiB("VmHWM:");
    return peak > before ? static_cast<double>(peak - before) / 1024.0 : 0.0;
}

void Run(benchmark::State& state, const std::string& body, bool accepted) {
    orvf_bench::Environment& env = orvf_bench::Env();
    env.Silence();
    double peak = 0.0;
    std::string reply;
    for (auto _ : state) {
        peak = std::max(peak, PeakRiseMiB([&] {
                            orvf::ReceiveRequestCommandExecutor executor;
                            reply = executor.Execute(body);
                        }));
    }
    env.Restore();
    if ((reply.find("SUCCESS") != std::string::npos) != accepted) state.SkipWithError(reply.substr(0, 300).c_str());
    state.counters["body_MiB"] = static_cast<double>(body.size()) / kMiB;
    state.counters["peak_MiB"] = peak;
    state.counters["x_size"] = peak / (static_cast<double>(body.size()) / kMiB);
}

void BM_LongText(benchmark::State& state) { Run(state, LongText(state.range(0) * kMiB), true); }
void BM_LongAttribute(benchmark::State& state) { Run(state, LongAttribute(state.range(0) * kMiB), false); }
void BM_DenseElements(benchmark::State& state) { Run(state, DenseElements(state.range(0) * kMiB), false); }
// As many records as the node limit lets through (three nodes each).
void BM_RecordsAtNodeLimit(benchmark::State& state) { Run(state, Records(state.range(0) * kMiB, 33000), true); }

BENCHMARK(BM_LongText)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LongAttribute)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DenseElements)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecordsAtNodeLimit)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
