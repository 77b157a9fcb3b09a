// LoggerLog::Debug against the least a log line can cost: the same line
// formatted with snprintf and written with one write(2). Standard output goes
// to /dev/null while the loops run; the log files go to a temporary root.
//
// BM_Ratio runs both workloads itself and reports the ratio as a counter
// (log time per line / baseline time per line, wall clock). The log's own
// flush thread runs meanwhile and competes for the processors, as it does in
// the daemon.

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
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

// The log under a temporary root for the whole run.
class Environment {
public:
    Environment() {
        char folder[] = "/tmp/orvfbenchXXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = folder;
        ::setenv("ORVF_ROOT", root_.c_str(), 1);
        orvf::FileUtil::ReloadRootForTest();
        orvf::LoggerLog::Init();
        null_fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    ~Environment() {
        orvf::LoggerLog::Close();
        ::close(null_fd_);
        Poco::File(root_).remove(true);
    }

    int NullFd() const { return null_fd_; }

    // Standard output to /dev/null and back (the reporter prints to it).
    void Silence() {
        std::cout.flush();
        std::fflush(stdout);
        saved_stdout_ = ::dup(STDOUT_FILENO);
        ::dup2(null_fd_, STDOUT_FILENO);
    }
    void Restore() {
        ::dup2(saved_stdout_, STDOUT_FILENO);
        ::close(saved_stdout_);
    }

private:
    std::string root_;
    int null_fd_ = -1;
    int saved_stdout_ = -1;
};

Environment& Env() {
    static Environment environment;
    return environment;
}

void LogOnce() {
    orvf::LoggerLog::Debug(kTag, kMessage);
}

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

// The same line as Logger.log's echo, made and written the plain way.
void BaselineOnce(int fd) {
    const long long micros = orvf::Clock::Now().epochMicroseconds();
    const long long seconds = micros / 1000000;
    const int millis = static_cast<int>(micros / 1000 % 1000);
    int year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(seconds / 86400, year, month, day);
    const int second_of_day = static_cast<int>(seconds % 86400);
    char line[512];
    const int length = std::snprintf(line, sizeof line, "Logger.log [%04d-%02d-%02d %02d:%02d:%02d.%03d UTC] [D] %s %s\n",
                                     year, month, day, second_of_day / 3600, second_of_day / 60 % 60,
                                     second_of_day % 60, millis, kTag.c_str(), kMessage.c_str());
    ssize_t written = ::write(fd, line, static_cast<std::size_t>(length));
    benchmark::DoNotOptimize(written);
}

void BM_SnprintfWriteBaseline(benchmark::State& state) {
    Environment& env = Env();
    for (auto _ : state) BaselineOnce(env.NullFd());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfWriteBaseline)->Threads(1)->Threads(8)->UseRealTime();

void BM_LoggerLogDebug(benchmark::State& state) {
    Environment& env = Env();
    if (state.thread_index() == 0) env.Silence();
    for (auto _ : state) LogOnce();
    if (state.thread_index() == 0) env.Restore();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLogDebug)->Threads(1)->Threads(8)->UseRealTime();

// Wall-clock nanoseconds per line with `threads` threads each doing `count` lines.
template <class Work>
double NanosPerLine(int threads, int count, Work work) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < count; ++i) work();
        });
    }
    for (std::thread& worker : workers) worker.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
           (static_cast<double>(threads) * count);
}

void BM_Ratio(benchmark::State& state) {
    Environment& env = Env();
    const int threads = static_cast<int>(state.range(0));
    constexpr int kLines = 200000;
    double log_ns = 0;
    double baseline_ns = 0;
    for (auto _ : state) {
        // Let the flush of earlier runs finish, so that it does not slow the
        // baseline down; the flush of this run's lines counts against the log.
        state.PauseTiming();
        orvf::LoggerLog::Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        state.ResumeTiming();
        env.Silence();
        baseline_ns = NanosPerLine(threads, kLines, [&env] { BaselineOnce(env.NullFd()); });
        log_ns = NanosPerLine(threads, kLines, [] { LogOnce(); });
        env.Restore();
    }
    state.counters["log_ns_per_line"] = log_ns;
    state.counters["baseline_ns_per_line"] = baseline_ns;
    state.counters["ratio"] = baseline_ns > 0 ? log_ns / baseline_ns : 0;
}
BENCHMARK(BM_Ratio)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
