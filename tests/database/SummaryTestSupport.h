#pragma once

// What the summary database tests share: times, the folders, rows added
// the way the summary cycle adds them, and the sqlite3 program's view of a
// file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/SummaryBackupDatabase.h"
#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/ProcessRunner.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/TestRoot.h"

namespace orvf {
namespace summary_test {

inline std::unique_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }

inline void SetClock(const std::string& text) { Clock::Set(At(text)->GetTimestamp()); }

inline void AdvanceMinutes(int minutes) { Clock::Advance(static_cast<Poco::Timestamp::TimeDiff>(minutes) * 60000000); }

inline SummaryDatabase* Db() { return SummaryDatabase::GetInstance(); }
inline SummaryBackupDatabase* Backup() { return SummaryBackupDatabase::GetInstance(); }

inline std::string CardFolder() { return FileUtil::GetInstance()->GetSummaryDbDirPath(); }
inline std::string FlashFolder() { return FileUtil::GetSummaryBackupDbDirPath(); }
inline std::string CardFile(const std::string& name) { return CardFolder() + "/" + name; }
inline std::string FlashFile(const std::string& name) { return FlashFolder() + "/" + name; }
inline std::string DayName(const std::string& date) { return "measurement_log_" + date + ".db"; }

// Writes a file at a physical path (its folder exists).
inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names = FileUtil::ListFiles(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// What the sqlite3 program prints for the statement on the file.
inline std::string Sqlite(const std::string& path, const std::string& sql) {
    const ProcessResult result = ProcessRunner::GetInstance()->Run({"/usr/bin/sqlite3", path, sql}, true);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_status, 0) << sql << ": " << result.output;
    return result.output;
}

// The number of rows of a file's table, as the sqlite3 program counts them.
inline int CountRows(const std::string& path, const std::string& where = "") {
    return std::stoi(Sqlite(path, "SELECT COUNT(*) FROM measurement_log" + (where.empty() ? "" : " WHERE " + where) + ";"));
}

// `devices` x `values` rows of one summary time as the summary cycle adds
// them: physical ids "01NN", branch "01", value ids id_prefix + "NN", value =
// device * 1000 + value + offset, with the fs given.
inline void AddRows(const std::string& time, int devices, int values, double offset = 0.0,
                    const std::string& id_prefix = "v", int fs = 1) {
    const auto stamp = At(time);
    for (int d = 1; d <= devices; ++d) {
        char physical[16];
        std::snprintf(physical, sizeof physical, "%04d", 100 + d);
        for (int v = 1; v <= values; ++v) {
            char number[16];
            std::snprintf(number, sizeof number, "%02d", v);
            Db()->AddCacheLogDat(*stamp, physical, "01", d * 1000 + v + offset, id_prefix + number, 2, fs, d);
        }
    }
}

// One summary cycle at the time: start, rows, end.
inline void Cycle(const std::string& time, int devices, int values, bool force = false) {
    Db()->StartSumm(At(time));
    AddRows(time, devices, values);
    Db()->EndSumm(At(time), force);
}

// One write of the cache fails as on a full card: the date's file is no
// database for that one write, so the date's writing moves to its next
// numbered file and the rows stay cached; then the file is back with the
// rows it held.
inline void FailOneWrite(const std::string& time) {
    const std::string path = Db()->GetDataBaseFilePath(*At(time));
    const std::string kept = path + ".kept";
    Db()->CloseDataBaseFile();
    ASSERT_EQ(std::rename(path.c_str(), kept.c_str()), 0) << path;
    WriteFile(path, std::string(2048, 'z'));
    EXPECT_FALSE(Db()->WriteCacheLogDat(At(time)));
    ASSERT_EQ(std::rename(kept.c_str(), path.c_str()), 0) << path;
}

// A day file that cannot be opened until the returned call puts it back.
class UnopenableFile {
public:
    explicit UnopenableFile(std::string path) : path_(std::move(path)) {
        Db()->CloseDataBaseFile();
        EXPECT_EQ(std::rename(path_.c_str(), (path_ + ".kept").c_str()), 0) << path_;
        WriteFile(path_, std::string(2048, 'z'));
    }
    void Restore() {
        if (restored_) return;
        restored_ = true;
        Db()->CloseDataBaseFile();
        EXPECT_EQ(std::rename((path_ + ".kept").c_str(), path_.c_str()), 0) << path_;
    }
    ~UnopenableFile() { Restore(); }

private:
    std::string path_;
    bool restored_ = false;
};

// Daemon settings of the tests: every level logged.
inline void LogEverything() { LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0"); }

// A fresh root, every level logged, and the summary database made (its last
// write dated) at the clock's fixed time.
class SummaryTest : public ::testing::Test {
protected:
    explicit SummaryTest(const char* made_at) : made_at_(made_at) {}
    void SetUp() override {
        LogEverything();
        SetClock(made_at_);
        Db();
    }
    void TearDown() override { Clock::Reset(); }

    TestRoot root_;

private:
    const char* made_at_;
};

}  // namespace summary_test
}  // namespace orvf
