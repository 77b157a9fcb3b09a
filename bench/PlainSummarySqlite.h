#pragma once

// The least a summary period's rows can cost: plain SQLite, one
// transaction, one prepared INSERT OR REPLACE into the summary table in a
// file of its own. The summary benchmarks time the daemon's road next to it.

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvf_bench {

constexpr int kSummaryValues = 40;

// One summarised value as the summary cycle hands it over.
struct Row {
    std::string physical_id;
    std::string branch_no;
    std::string value_id;
    double value;
    int device_id;
};

inline std::vector<Row> MakeRows(int devices) {
    std::vector<Row> rows;
    for (int d = 1; d <= devices; ++d) {
        char physical[16];
        std::snprintf(physical, sizeof physical, "%04d", 100 + d);
        for (int v = 1; v <= kSummaryValues; ++v) {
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

    // Rows of one summary time.
    struct Batch {
        const std::vector<Row>* rows;
        std::string time;
    };

    void Write(const std::vector<Row>& rows, const std::string& time) { Write({Batch{&rows, time}}); }

    // Every batch in one transaction, in the order given.
    void Write(const std::vector<Batch>& batches) {
        ::sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        ::sqlite3_prepare_v2(db_,
                             "INSERT OR REPLACE INTO measurement_log (commonId, time, physicalId, branchNo, valueId, "
                             "value, scale, fs, deviceId, sent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &insert, nullptr);
        for (const Batch& batch : batches) {
            for (const Row& row : *batch.rows) {
                const std::string common_id = row.physical_id + row.branch_no + row.value_id;
                ::sqlite3_bind_text(insert, 1, common_id.c_str(), -1, SQLITE_TRANSIENT);
                ::sqlite3_bind_text(insert, 2, batch.time.c_str(), -1, SQLITE_STATIC);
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
        }
        ::sqlite3_finalize(insert);
        if (::sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }

private:
    sqlite3* db_ = nullptr;
};

inline double MillisecondsOf(const std::chrono::steady_clock::duration& elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

}  // namespace orvf_bench
