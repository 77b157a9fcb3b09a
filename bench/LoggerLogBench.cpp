// LoggerLog against the least a log line can cost: the same lines formatted
// with snprintf and written with write(2) to real files in the same folder
// (the same medium). The baseline echoes nothing; the log echoes each line to
// standard output as it always does, and standard output is left where the
// run was started with it, since what the echo costs depends on it: run the
// bench with standard output sent to a file and to /dev/null (the results
// then go to --benchmark_out).
//
// Each run is timed until the lines are in their files: the log's timing
// ends after LoggerLog::Close (its last flush), the baseline's after its
// files are closed. BM_Ratio reports log time per line / baseline time per
// line for Debug (Logger.log) and Info (Logger.log and InfoLogger.log), with
// 1 and 8 threads.

#include "bench/BenchEnvironment.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LoggerLog.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kTag = "Bench";
const std::string kMessage = "Recv data. id:[0101] len:[25] state:[3] value:[1234.5]";

using orvf_bench::Env;
using orvf_bench::Environment;

// Calendar date of a day count since 1970-01-01 (proleptic Gregorian), by
// arithmetic only: gmtime_r takes a process-wide lock, which would slow the
// baseline down with threads.
void CivilFromDays(long long days, int& year, int& month, int& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// One file of the baseline: appended to, as a log file is.
struct BaselineFile {
    std::string name;
    int fd = -1;
};

// The line of each file, made and written the plain way.
void BaselineOnce(const std::vector<BaselineFile>& files, char letter) {
    const long long micros = orvf::Clock::Now().epochMicroseconds();
    const long long seconds = micros / 1000000;
    const int millis = static_cast<int>(micros / 1000 % 1000);
    int year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(seconds / 86400, year, month, day);
    const int second_of_day = static_cast<int>(seconds % 86400);
    for (const BaselineFile& file : files) {
        char line[512];
        const int length =
            std::snprintf(line, sizeof line, "[%04d-%02d-%02d %02d:%02d:%02d.%03d UTC] [%c] %s %s\n", year, month,
                          day, second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60, millis, letter,
                          kTag.c_str(), kMessage.c_str());
        const ssize_t written = ::write(file.fd, line, static_cast<std::size_t>(length));
        benchmark::DoNotOptimize(written);
    }
}

// Wall-clock nanoseconds per line with `threads` threads each doing `count`
// lines, from the first line until `finish` has run.
template <class Work, class Finish>
double NanosPerLine(int threads, int count, Work work, Finish finish) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < count; ++i) work();
        });
    }
    for (std::thread& worker : workers) worker.join();
    finish();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
           (static_cast<double>(threads) * count);
}

enum Level { kDebug = 0, kInfo = 1 };

// Arguments: threads, level (0 Debug, 1 Info).
void BM_Ratio(benchmark::State& state) {
    Environment& env = Env();
    const int threads = static_cast<int>(state.range(0));
    const bool info = state.range(1) == kInfo;
    constexpr int kLines = 100000;
    double log_ns = 0;
    double baseline_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = env.LogDir();
        if (Poco::File(dir).exists()) Poco::File(dir).remove(true);
        Poco::File(dir).createDirectories();
        std::vector<BaselineFile> files = {{"Logger.log", -1}};
        if (info) files.push_back({"InfoLogger.log", -1});
        for (BaselineFile& file : files) {
            file.fd = ::open((dir + "/baseline_" + file.name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
        state.ResumeTiming();

        const char letter = info ? 'I' : 'D';
        baseline_ns = NanosPerLine(
            threads, kLines, [&files, letter] { BaselineOnce(files, letter); },
            [&files] {
                for (BaselineFile& file : files) ::close(file.fd);
            });
        orvf::LoggerLog::Init();
        log_ns = NanosPerLine(
            threads, kLines,
            [info] {
                if (info) {
                    orvf::LoggerLog::Info(kTag, kMessage);
                } else {
                    orvf::LoggerLog::Debug(kTag, kMessage);
                }
            },
            [] { orvf::LoggerLog::Close(); });
    }
    state.counters["log_ns_per_line"] = log_ns;
    state.counters["baseline_ns_per_line"] = baseline_ns;
    state.counters["ratio"] = baseline_ns > 0 ? log_ns / baseline_ns : 0;
}
BENCHMARK(BM_Ratio)
    ->ArgNames({"threads", "info"})
    ->Args({1, kDebug})
    ->Args({8, kDebug})
    ->Args({1, kInfo})
    ->Args({8, kInfo})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
