// What the two uploaded histories (output-control and relay) share, on real
// SQLite files made with the sqlite3 program: a file of an older table
// layout is moved aside under its dated name and replaced by a fresh one, a
// file of today's layout stays, a new file is made without a database error,
// and the retention deletes the rows older than its cutoff.

#include "database/HistoryDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/OCHistoryDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// One of the two histories, reached through its own class.
struct History {
    std::string name;
    std::string tag;
    std::string base;
    std::string table;
    std::string time_column;
    std::string retention_key;
    std::function<std::string()> folder;
    // Builds the singleton (which runs the retention) and has it open its
    // file.
    std::function<void()> open;
    // The time texts the class reads back, newest first.
    std::function<std::vector<std::string>()> times;
};

const std::vector<History>& Histories() {
    static const std::vector<History> histories = {
        {"OutputControl", "OCHisDB", "output_control_history", "output_control_history", "date",
         "OutputControlHistoryRetensionCycle", [] { return FileUtil::GetInstance()->GetOCHistoryDbDirPath(); },
         [] {
             OCHistoryDatabase* history = OCHistoryDatabase::GetInstance();
             history->InitDataBaseFile(history->GetDataBaseFilePath());
         },
         [] {
             OCHistoryDatabase::RowList rows;
             OCHistoryDatabase::GetInstance()->SelectOutputControlHistory(rows);
             std::vector<std::string> times;
             for (const auto& row : rows) times.push_back(row->date);
             return times;
         }},
        {"Relay", "ORHisDB", "ovgr_rpr_history", "ovgr_rpr_history", "error_date", "OvgrRprHistoryRetensionCycle",
         [] { return FileUtil::GetInstance()->GetOvgrRprHistoryDbDirPath(); },
         [] {
             ORHistoryDatabase* history = ORHistoryDatabase::GetInstance();
             history->InitDataBaseFile(history->GetDataBaseFilePath());
         },
         [] {
             ORHistoryDatabase::RowList rows;
             ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(rows);
             std::vector<std::string> times;
             for (const auto& row : rows) times.push_back(row->error_date);
             return times;
         }},
    };
    return histories;
}

// Today's layouts, as the classes make them.
std::string TodaysTable(const History& history) {
    if (history.table == "output_control_history") {
        return "CREATE TABLE output_control_history (date VARCHAR(23), rate INTEGER, sent BOOLEAN DEFAULT 0, "
               "PRIMARY KEY(date));";
    }
    return "CREATE TABLE ovgr_rpr_history (error_date VARCHAR(19), error_type INTEGER, recover_date VARCHAR(19), "
           "sent BOOLEAN DEFAULT 0, PRIMARY KEY(error_date));";
}

// A row of the history at that time, in today's layout.
std::string TodaysRow(const History& history, const std::string& time, bool sent = false) {
    const std::string flag = sent ? "1" : "0";
    if (history.table == "output_control_history") {
        return "INSERT INTO output_control_history VALUES ('" + time + "', 50, " + flag + ");";
    }
    return "INSERT INTO ovgr_rpr_history VALUES ('" + time + "', 1, NULL, " + flag + ");";
}

class HistoryDatabaseTest : public ::testing::TestWithParam<History> {
protected:
    void SetUp() override {
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        Clock::Set(TimeStamp::ParseDateTime("2025-05-01 12:00:00")->GetTimestamp());
    }
    void TearDown() override { Clock::Reset(); }

    std::string File() const { return GetParam().folder() + "/" + GetParam().base + ".db"; }
    std::string MovedFile() const { return GetParam().folder() + "/" + GetParam().base + "_20250501.db"; }

    TestRoot root_;
    FaultRecorder faults_;
};

TEST_P(HistoryDatabaseTest, ANewFileIsMadeWithoutADatabaseError) {
    LogCapture capture;
    GetParam().open();
    const std::string log = capture.Finish();
    EXPECT_NE(SqliteShell(File(), "SELECT name FROM sqlite_master WHERE type = 'table';"), "");
    EXPECT_EQ(LogCapture::Count(log, "DB exception"), 0u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[F]"), 0u) << log;
    EXPECT_EQ(faults_.ReportedCount(), 0u);
    EXPECT_FALSE(FileUtil::Exists(MovedFile()));
}

// Older layouts: an integer first column (the framework reads "INTEGER" as
// 64-bit and "INT" as 32-bit; both count) and, for the output-control
// history, four columns.
TEST_P(HistoryDatabaseTest, AnOlderLayoutIsMovedAsideAndReplaced) {
    struct Case {
        std::string table;
        bool moved;
    };
    const History& history = GetParam();
    std::vector<Case> cases = {
        {"CREATE TABLE " + history.table + " (" + history.time_column + " INTEGER, rate INTEGER, sent BOOLEAN);", true},
        {"CREATE TABLE " + history.table + " (" + history.time_column + " INT, rate INT, sent BOOLEAN);", true},
        {TodaysTable(history), false},
    };
    if (history.table == "output_control_history") {
        cases.push_back({"CREATE TABLE output_control_history (date VARCHAR(19), rate INTEGER, power_value INTEGER, "
                         "sent BOOLEAN DEFAULT 0);",
                         true});
    } else {
        // Four columns of today's types are today's layout.
        cases.push_back({"CREATE TABLE ovgr_rpr_history (error_date VARCHAR(19), error_type INTEGER, "
                         "recover_date VARCHAR(19), sent BOOLEAN DEFAULT 0);",
                         false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        TestRoot root;
        FileUtil::CreateDirectory(history.folder(), true);
        SqliteShell(File(), c.table + "INSERT INTO " + history.table + " (sent) VALUES (1);");
        LogCapture capture;
        history.open();
        const std::string log = capture.Finish();
        EXPECT_EQ(FileUtil::Exists(MovedFile()), c.moved);
        if (c.moved) {
            EXPECT_EQ(SqliteShell(MovedFile(), "SELECT sql FROM sqlite_master;"), c.table.substr(0, c.table.size() - 1) + "\n");
            EXPECT_EQ(SqliteShell(MovedFile(), "SELECT COUNT(*) FROM " + history.table + ";"), "1\n");
            EXPECT_EQ(SqliteShell(File(), "SELECT COUNT(*) FROM " + history.table + ";"), "0\n");
            EXPECT_EQ(LogCapture::Count(log, "[D] " + history.tag + " DB need ud"), 1u) << log;
            EXPECT_EQ(LogCapture::Count(log, "[D] " + history.tag + " rename[" + File() + "] -> [" + MovedFile() + "]"), 1u)
                << log;
        } else {
            EXPECT_EQ(SqliteShell(File(), "SELECT COUNT(*) FROM " + history.table + ";"), "1\n");
        }
        EXPECT_EQ(SqliteShell(File(), "SELECT sql FROM sqlite_master WHERE type = 'table';").find(" INT,"),
                  std::string::npos);
        EXPECT_EQ(faults_.ReportedCount(), 0u);
    }
}

// A table whose time column is missing cannot be tested: the failure is
// reported and the file stays in use.
TEST_P(HistoryDatabaseTest, ALayoutThatCannotBeTestedStays) {
    const History& history = GetParam();
    FileUtil::CreateDirectory(history.folder(), true);
    SqliteShell(File(), "CREATE TABLE " + history.table + " (other TEXT);");
    LogCapture capture;
    history.open();
    const std::string log = capture.Finish();
    EXPECT_FALSE(FileUtil::Exists(MovedFile()));
    EXPECT_EQ(LogCapture::Count(log, "[D] " + history.tag + " IsUpdateDatabase DB exception. ["), 1u) << log;
    EXPECT_EQ(faults_.ReportedCount(), 1u);
}

// Sent rows, the newest at 2025-05-01 12:00:00, with 365 days: 2024-05-01
// 11:59:59 goes, 12:00:00 stays; with 0 days every sent row older than the
// newest sent one goes. An unsent row never goes for its age.
TEST_P(HistoryDatabaseTest, TheRetentionDeletesTheSentRowsBeforeItsCutoff) {
    const History& history = GetParam();
    struct Case {
        std::string days;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"365", {"2025-05-01 12:00:00", "2025-05-01 11:59:59", "2024-05-01 12:00:00", "2020-01-01 00:00:00"}},
        {"-1", {"2025-05-01 12:00:00", "2025-05-01 11:59:59", "2024-05-01 12:00:00", "2020-01-01 00:00:00"}},
        {"0", {"2025-05-01 12:00:00", "2020-01-01 00:00:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        TestRoot root;
        LoggerSettingXmlManager::GetInstance()->SetValue(history.retention_key, c.days);
        FileUtil::CreateDirectory(history.folder(), true);
        SqliteShell(File(), TodaysTable(history) + TodaysRow(history, "2020-01-01 00:00:00") +
                                TodaysRow(history, "2024-05-01 11:59:59", true) +
                                TodaysRow(history, "2024-05-01 12:00:00", true) +
                                TodaysRow(history, "2025-05-01 11:59:59", true) +
                                TodaysRow(history, "2025-05-01 12:00:00", true));
        EXPECT_EQ(history.times(), c.kept);
    }
}

// Age is judged against the newest sent row, not the clock: a clock a year
// ahead at the start takes none of the rows a year of uploads still keeps,
// and a sent row dated after now does not count.
TEST_P(HistoryDatabaseTest, TheRetentionJudgesAgainstTheNewestSentRow) {
    const History& history = GetParam();
    struct Case {
        std::string now;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        // The newest sent row a month back (the one of 2027 is after now):
        // the year before it stays.
        {"2025-05-01 12:00:00", {"2027-01-01 00:00:00", "2025-04-01 00:00:00", "2024-04-02 00:00:00"}},
        // The clock more than a year ahead of it: judged against the same row.
        {"2026-06-01 12:00:00", {"2027-01-01 00:00:00", "2025-04-01 00:00:00", "2024-04-02 00:00:00"}},
        // Now the row of 2027 counts, and the others are past its year.
        {"2027-02-01 12:00:00", {"2027-01-01 00:00:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        TestRoot root;
        Clock::Set(TimeStamp::ParseDateTime(c.now)->GetTimestamp());
        FileUtil::CreateDirectory(history.folder(), true);
        SqliteShell(File(), TodaysTable(history) + TodaysRow(history, "2024-03-31 00:00:00", true) +
                                TodaysRow(history, "2024-04-02 00:00:00", true) +
                                TodaysRow(history, "2025-04-01 00:00:00", true) +
                                TodaysRow(history, "2027-01-01 00:00:00", true));
        EXPECT_EQ(history.times(), c.kept);
    }
}

// The retention makes no file.
TEST_P(HistoryDatabaseTest, TheRetentionLeavesAMissingFileMissing) {
    GetParam().times();
    EXPECT_FALSE(FileUtil::Exists(File()));
}

INSTANTIATE_TEST_SUITE_P(Histories, HistoryDatabaseTest, ::testing::ValuesIn(Histories()),
                         [](const ::testing::TestParamInfo<History>& info) { return info.param.name; });

}  // namespace
}  // namespace orvf
