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
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchEnvironment.h"
#include "database/SummaryBackupDatabase.h"
#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace {

constexpr int kValues = 40;

using orvf_bench::Env;
using orvf_bench::Environment;

// One summarised value as the summary cycle hands it over.
struct Row {
    std::string physical_id;
    std::string branch_no;
    std::string value_id;
    double value;
    int device_id;
};

std::vector<Row> MakeRows(int devices) {
    std::vector<Row> rows;
    for (int d = 1; d <= devices; ++d) {
        char physical[16];
        std::snprintf(physical, sizeof physical, "%04d", 100 + d);
        for (int v = 1; v <= kValues; ++v) {
            char value_id[16];
            std::snprintf(value_id, sizeof value_id, "M%05d", v);
            rows.push_back({physical, "01", value_id, d * 1000.0 + v + 0.123, d});
        }
    }
    return rows;
}

// The baseline's connection and statement, on its own file.
class PlainSqlite {
public:
    explicit PlainSqlite(const std::string& path) {
        ::sqlite3_open(path.c_str(), &db_);
        ::sqlite3_exec(db_,
                       "CREATE TABLE IF NOT EXISTS measurement_log (commonId VARCHAR(38), time VARCHAR(19), "
                       "physicalId VARCHAR(4), branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, "
                       "fs INTEGER, deviceId INTEGER, sent BOOLEAN DEFAULT 0, PRIMARY KEY (commonId, time))",
                       nullptr, nullptr, nullptr);
    }
    ~PlainSqlite() { ::sqlite3_close(db_); }

    void Write(const std::vector<Row>& rows, const std::string& time) {
        ::sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        ::sqlite3_prepare_v2(db_,
                             "INSERT OR REPLACE INTO measurement_log (commonId, time, physicalId, branchNo, valueId, "
                             "value, scale, fs, deviceId, sent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &insert, nullptr);
        for (const Row& row : rows) {
            const std::string common_id = row.physical_id + row.branch_no + row.value_id;
            ::sqlite3_bind_text(insert, 1, common_id.c_str(), -1, SQLITE_TRANSIENT);
            ::sqlite3_bind_text(insert, 2, time.c_str(), -1, SQLITE_STATIC);
            ::sqlite3_bind_text(insert, 3, row.physical_id.c_str(), -1, SQLITE_STATIC);
            ::sqlite3_bind_text(insert, 4, row.branch_no.c_str(), -1, SQLITE_STATIC);
            ::sqlite3_bind_text(insert, 5, row.value_id.c_str(), -1, SQLITE_STATIC);
            ::sqlite3_bind_double(insert, 6, row.value);
            ::sqlite3_bind_int(insert, 7, 2);
            ::sqlite3_bind_int(insert, 8, 3);
            ::sqlite3_bind_int(insert, 9, row.device_id);
            ::sqlite3_bind_int(insert, 10, 0);
            if (::sqlite3_step(insert) != SQLITE_DONE) std::abort();
            ::sqlite3_reset(insert);
        }
        ::sqlite3_finalize(insert);
        if (::sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }

private:
    sqlite3* db_ = nullptr;
};

double MillisecondsOf(const std::chrono::steady_clock::duration& elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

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
