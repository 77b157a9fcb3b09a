// One summary period's rows written through SummaryDatabase (each row
// cached with AddCacheLogDat, then the cache written with WriteCacheLogDat,
// as the summary cycle does with a forced write), against the least the
// same rows can cost: plain SQLite, one transaction, one prepared INSERT OR
// REPLACE into the same table in a file of the same folder.
//
// Arguments: devices (40 values each). Each iteration writes a new summary
// time into the day file, first the baseline, then the database. Counters:
// milliseconds per period of each, their ratio, and the bytes per row of
// the summary day file on disk after the run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchEnvironment.h"
#include "bench/PlainSummarySqlite.h"
#include "database/SummaryBackupDatabase.h"
#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace {

using orvf_bench::Env;
using orvf_bench::Environment;
using orvf_bench::MakeRows;
using orvf_bench::MillisecondsOf;
using orvf_bench::PlainSqlite;
using orvf_bench::Row;

void BM_SummaryWrite(benchmark::State& state) {
    Environment& env = Env();
    // The database logs as in the daemon.
    static const bool log_open = (orvf::LoggerLog::Init(), true);
    (void)log_open;
    const int devices = static_cast<int>(state.range(0));
    const std::vector<Row> rows = MakeRows(devices);
    // A date of its own for each argument, so each starts on a new file.
    const auto day = orvf::TimeStamp::ParseDateTime("2024-05-01 00:00:00");
    day->Add(Poco::Timespan::DAYS, devices);
    orvf::Clock::Set(day->GetTimestamp());
    orvf::SummaryDatabase* database = orvf::SummaryDatabase::GetInstance();
    const std::string folder = orvf::FileUtil::GetInstance()->GetSummaryDbDirPath();
    PlainSqlite plain(folder + "/baseline_" + std::to_string(devices) + ".db");

    double summary_ms = 0;
    double plain_ms = 0;
    int periods = 0;
    env.Silence();
    for (auto _ : state) {
        ++periods;
        orvf::TimeStamp time(*day);
        time.Add(Poco::Timespan::MINUTES, 5 * periods);
        const std::string time_text = time.ToDateTimeString();

        auto start = std::chrono::steady_clock::now();
        plain.Write(rows, time_text);
        plain_ms += MillisecondsOf(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        for (const Row& row : rows) {
            database->AddCacheLogDat(time, row.physical_id, row.branch_no, row.value, row.value_id, 2, 3,
                                     row.device_id);
        }
        if (!database->WriteCacheLogDat(std::make_unique<orvf::TimeStamp>(time))) std::abort();
        summary_ms += MillisecondsOf(std::chrono::steady_clock::now() - start);
    }
    env.Restore();

    const std::string file = database->GetDataBaseFilePath(*day);
    const double stored_rows = static_cast<double>(rows.size()) * periods;
    state.counters["summary_ms"] = summary_ms / periods;
    state.counters["sqlite_ms"] = plain_ms / periods;
    state.counters["ratio"] = plain_ms > 0 ? summary_ms / plain_ms : 0;
    state.counters["bytes_per_row"] = static_cast<double>(orvf::FileUtil::GetFileSize(file)) / stored_rows;
    state.counters["rows"] = static_cast<double>(rows.size());
    orvf::Clock::Reset();
}
BENCHMARK(BM_SummaryWrite)
    ->ArgName("devices")
    ->Arg(1)
    ->Arg(16)
    ->Arg(124)
    ->Arg(255)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
