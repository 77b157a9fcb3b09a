// One summary boundary of a large plant: 124 devices of 40 quantities each
// (half averages, a quarter last values, a quarter counter differences),
// closed into rows by their summary devices and written through the summary
// database by the summary cycle's own step (SummaryManager::CloseChannels,
// forced, at the daemon's default log level), against the plain SQLite
// insert of the same rows in one transaction (PlainSummarySqlite.h), in the
// same run.
//
// A boundary writes 6 200 rows for 4 960 values: a counter's difference
// reaches the time before only with the next reading, so the 1 240 counter
// rows of the time before are written again, replacing the 0 rows written
// then. The baseline writes the same: those rows at the time before, then
// every value's row at the boundary. A second baseline writes only the
// 4 960 new rows (the figure this benchmark gave before it wrote the
// replaced rows too).
//
// Each iteration is one period: three readings of every quantity are added
// untimed, as the channel threads would during the period, then the
// boundary and the baselines are timed. Counters: milliseconds per boundary
// of each (wall clock, and the thread's processor time: on a loaded machine
// the wall clock of the processor work stretches while the syncs' does
// not), their ratios, and the rows the boundary wrote.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchEnvironment.h"
#include "bench/PlainSummarySqlite.h"
#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "upload/SummaryChannel.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryManager.h"

namespace {

using orvf_bench::Env;
using orvf_bench::Environment;
using orvf_bench::kSummaryValues;
using orvf_bench::MillisecondsOf;
using orvf_bench::PlainSqlite;
using orvf_bench::Row;

constexpr int kChannels = 4;
constexpr int kDevicesPerChannel = 31;
constexpr int kPeriodMinutes = 5;
constexpr int kReadingsPerPeriod = 3;

// The quantity's measurement id: its third digit picks the summary kind.
std::string MeasurementId(int value) {
    const char kind = value < kSummaryValues / 2 ? '1' : (value < kSummaryValues * 3 / 4 ? '3' : '4');
    char id[8];
    std::snprintf(id, sizeof id, "11%c2%02d", kind, value);
    return id;
}

struct Plant {
    std::vector<std::shared_ptr<orvf::SummaryChannel>> channels;
    std::vector<std::shared_ptr<orvf::SummaryDevice>> devices;
    std::vector<Row> baseline_rows;
    // The counter differences' rows among them.
    std::vector<Row> counter_rows;
};

Plant MakePlant() {
    Plant plant;
    for (int c = 1; c <= kChannels; ++c) {
        auto channel = std::make_shared<orvf::SummaryChannel>(c);
        for (int a = 1; a <= kDevicesPerChannel; ++a) {
            char key[8];
            std::snprintf(key, sizeof key, "%02d%02d", c, a);
            auto device = std::make_shared<orvf::SummaryDevice>(key);
            channel->AddSummaryDevice(device);
            plant.devices.push_back(device);
            for (int v = 0; v < kSummaryValues; ++v) {
                plant.baseline_rows.push_back({key, "01", MeasurementId(v), v * 10.5, a});
                if (MeasurementId(v)[2] == '4') plant.counter_rows.push_back(plant.baseline_rows.back());
            }
        }
        plant.channels.push_back(channel);
    }
    return plant;
}

// The readings of one period, ending before its boundary.
void AddReadings(const Plant& plant, const orvf::TimeStamp& boundary, int period) {
    for (int r = 0; r < kReadingsPerPeriod; ++r) {
        auto time = std::make_shared<orvf::TimeStamp>(boundary);
        time->Add(Poco::Timespan::SECONDS, -60 * (kReadingsPerPeriod - r));
        const double step = period * kReadingsPerPeriod + r;
        for (std::size_t d = 0; d < plant.devices.size(); ++d) {
            for (int v = 0; v < kSummaryValues; ++v) {
                const bool counter = MeasurementId(v)[2] == '4';
                const double reading = counter ? 1000.0 * d + step * 7 : v * 10.0 + r;
                plant.devices[d]->AddValue(time, "01", MeasurementId(v), reading, 0, counter ? "kWh" : "kW", nullptr,
                                           static_cast<std::int32_t>(d + 1));
            }
        }
    }
}

// The calling thread's processor time in milliseconds.
double ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::int64_t RowsIn(const std::string& file) {
    std::int64_t rows = 0;
    sqlite3* db = nullptr;
    if (::sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (::sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM measurement_log", -1, &count, nullptr) == SQLITE_OK &&
            ::sqlite3_step(count) == SQLITE_ROW) {
            rows = ::sqlite3_column_int64(count, 0);
        }
        ::sqlite3_finalize(count);
    }
    ::sqlite3_close(db);
    return rows;
}

void BM_SummaryBoundary(benchmark::State& state) {
    Environment& env = Env();
    static const bool log_open = (orvf::LoggerLog::Init(), true);
    (void)log_open;
    const Plant plant = MakePlant();
    const auto day = orvf::TimeStamp::ParseDateTime("2024-05-01 00:00:00");
    orvf::SummaryDatabase* database = orvf::SummaryDatabase::GetInstance();
    const std::string folder = orvf::FileUtil::GetInstance()->GetSummaryDbDirPath();
    PlainSqlite plain(folder + "/baseline_boundary.db");
    PlainSqlite plain_new(folder + "/baseline_new_rows.db");

    double boundary_ms = 0;
    double plain_ms = 0;
    double plain_new_ms = 0;
    double boundary_cpu_ms = 0;
    double plain_cpu_ms = 0;
    double plain_new_cpu_ms = 0;
    int periods = 0;
    env.Silence();
    for (auto _ : state) {
        ++periods;
        orvf::TimeStamp boundary(*day);
        boundary.Add(Poco::Timespan::MINUTES, kPeriodMinutes * periods);
        state.PauseTiming();
        orvf::Clock::Set(boundary.GetTimestamp());
        AddReadings(plant, boundary, periods);
        state.ResumeTiming();

        std::vector<PlainSqlite::Batch> batches;
        if (periods > 1) {
            orvf::TimeStamp before(boundary);
            before.Add(Poco::Timespan::MINUTES, -kPeriodMinutes);
            batches.push_back({&plant.counter_rows, before.ToDateTimeString()});
        }
        batches.push_back({&plant.baseline_rows, boundary.ToDateTimeString()});
        double cpu = ThreadCpuMs();
        auto start = std::chrono::steady_clock::now();
        plain.Write(batches);
        plain_ms += MillisecondsOf(std::chrono::steady_clock::now() - start);
        plain_cpu_ms += ThreadCpuMs() - cpu;

        cpu = ThreadCpuMs();
        start = std::chrono::steady_clock::now();
        plain_new.Write(plant.baseline_rows, boundary.ToDateTimeString());
        plain_new_ms += MillisecondsOf(std::chrono::steady_clock::now() - start);
        plain_new_cpu_ms += ThreadCpuMs() - cpu;

        const auto t = std::make_shared<orvf::TimeStamp>(boundary);
        cpu = ThreadCpuMs();
        start = std::chrono::steady_clock::now();
        orvf::SummaryManager::CloseChannels(database, plant.channels, t, true);
        boundary_ms += MillisecondsOf(std::chrono::steady_clock::now() - start);
        boundary_cpu_ms += ThreadCpuMs() - cpu;
    }
    env.Restore();

    state.counters["boundary_ms"] = boundary_ms / periods;
    state.counters["sqlite_ms"] = plain_ms / periods;
    state.counters["ratio"] = plain_ms > 0 ? boundary_ms / plain_ms : 0;
    state.counters["boundary_cpu_ms"] = boundary_cpu_ms / periods;
    state.counters["sqlite_cpu_ms"] = plain_cpu_ms / periods;
    state.counters["cpu_ratio"] = plain_cpu_ms > 0 ? boundary_cpu_ms / plain_cpu_ms : 0;
    state.counters["new_rows_sqlite_ms"] = plain_new_ms / periods;
    state.counters["new_rows_ratio"] = plain_new_ms > 0 ? boundary_ms / plain_new_ms : 0;
    state.counters["new_rows_cpu_ratio"] = plain_new_cpu_ms > 0 ? boundary_cpu_ms / plain_new_cpu_ms : 0;
    state.counters["rows_per_boundary"] =
        static_cast<double>(RowsIn(database->GetDataBaseFilePath(*day))) / periods;
    state.counters["devices"] = static_cast<double>(plant.devices.size());
    orvf::Clock::Reset();
}
BENCHMARK(BM_SummaryBoundary)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
