// The day-file output-control history on real SQLite files under a temporary
// root: rows in the file of their UTC date, range reads across files, the
// unsent rows of the last week, the sent flags of uploaded rows, the 90-day
// expiry and the row record.

#include "database/OutputControlHistoryDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"
#include "support/ZoneGuard.h"

namespace orvf {
namespace {

using RowList = OutputControlHistoryDatabase::RowList;

// The text is read as UTC: the first test stores "2024-05-01 23:59:59" and finds 1714607999 in the
// file.
std::unique_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }

// "UTC time|rate|sent" per row.
std::string Texts(const RowList& rows) {
    std::string text;
    for (const auto& row : rows) {
        text += row.time.ToDateTimeString() + "|" + std::to_string(row.controlRate) + "|" + (row.sent ? "1" : "0") + "\n";
    }
    return text;
}

// The fixture gives each test its own temporary root and database object, with the clock held at
// noon UTC on 2024-05-10, so results that depend on the current date stay the same from run to
// run.
class OutputControlHistoryDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Some tests count "[D]" lines, so the level has to let debug output through.
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        Clock::Set(At("2024-05-10 12:00:00")->GetTimestamp());
        FileUtil::CreateDirectory(Folder(), true);
    }
    void TearDown() override { Clock::Reset(); }

    static std::string Folder() { return FileUtil::GetInstance()->GetOutputControlHistoryDbDirPath(); }
    static std::string FileOf(const std::string& date) { return Folder() + "/output_control_history_" + date + ".db"; }
    // The parsed time is a temporary that lives only until the end of the statement, so nothing
    // may hold on to it by reference after the call.
    bool Insert(const std::string& time, int rate, bool sent = false) { return history_.InsertHisDat(*At(time), rate, sent); }
    RowList Range(const std::string& from, const std::string& to) {
        return history_.GetOCtlHisDBFromDate(*At(from), *At(to));
    }

    // Members are built in this order and destroyed in reverse, so the root is there before the
    // database object and outlasts it.
    TestRoot root_;
    OutputControlHistoryDatabase history_;
};

TEST_F(OutputControlHistoryDatabaseTest, EachRowGoesToTheFileOfItsUtcDate) {
    // The two rows are one second apart on either side of UTC midnight: 1714608000 is exactly
    // 19845 days of 86400 seconds, and 1714607999 still belongs to the day before.
    ASSERT_TRUE(Insert("2024-05-01 23:59:59", 80));
    ASSERT_TRUE(Insert("2024-05-02 00:00:00", 70));
    EXPECT_EQ(SqliteShell(FileOf("20240501"), "PRAGMA table_info(output_control_history);"),
              "0|time|INTEGER|0||1\n1|controlRate|INTEGER|0||0\n2|sent|BOOLEAN|0||0\n");
    EXPECT_EQ(SqliteShell(FileOf("20240501"), "SELECT time, controlRate, sent FROM output_control_history;"),
              "1714607999|80|0\n");
    EXPECT_EQ(SqliteShell(FileOf("20240502"), "SELECT time, controlRate, sent FROM output_control_history;"),
              "1714608000|70|0\n");
    // The same second again replaces the row.
    ASSERT_TRUE(Insert("2024-05-02 00:00:00", 60, true));
    EXPECT_EQ(SqliteShell(FileOf("20240502"), "SELECT time, controlRate, sent FROM output_control_history;"),
              "1714608000|60|1\n");
}

TEST_F(OutputControlHistoryDatabaseTest, ARangeReadsItsDayFilesInOrder) {
    // The rows go in out of time order, so the order of the result has to come from the read. The
    // row at 09:00:00 on 1 May lies before the range and the one on 4 May one second after it,
    // although the days of both belong to the range.
    ASSERT_TRUE(Insert("2024-05-02 08:00:00", 30));
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", 20));
    ASSERT_TRUE(Insert("2024-05-01 09:00:00", 10));
    ASSERT_TRUE(Insert("2024-05-04 09:00:00", 40));
    EXPECT_EQ(Texts(Range("2024-05-01 09:30:00", "2024-05-04 08:59:59")),
              "2024-05-01 10:00:00|20|0\n2024-05-02 08:00:00|30|0\n");
    // A date of the range without a file gets an empty one.
    EXPECT_TRUE(FileUtil::Exists(FileOf("20240503")));
    // A range that ends before it starts yields no rows.
    EXPECT_TRUE(Range("2024-05-04 00:00:00", "2024-05-03 00:00:00").empty());
}

TEST_F(OutputControlHistoryDatabaseTest, UnsentRowsOfTheLastWeek) {
    // Seven days before the set clock is noon on 2024-05-03, yet the row at 00:00:00 that day is
    // returned: the week starts at the beginning of the day, and this row misses it by one second.
    ASSERT_TRUE(Insert("2024-05-02 23:59:59", 10));
    ASSERT_TRUE(Insert("2024-05-03 00:00:00", 20));
    ASSERT_TRUE(Insert("2024-05-03 01:00:00", 25, true));
    ASSERT_TRUE(Insert("2024-05-10 11:00:00", 30));
    EXPECT_EQ(Texts(history_.GetUnsentOCtlHisDB()), "2024-05-03 00:00:00|20|0\n2024-05-10 11:00:00|30|0\n");
}

// Only the rows uploaded are marked, by their time and rate.
TEST_F(OutputControlHistoryDatabaseTest, SentFlagsGoOnlyToTheRowsUploaded) {
    ASSERT_TRUE(Insert("2024-05-09 10:00:00", 10));
    ASSERT_TRUE(Insert("2024-05-10 10:00:00", 20));
    const RowList uploaded = history_.GetUnsentOCtlHisDB();
    ASSERT_EQ(uploaded.size(), 2u);
    // The uploaded copy still carries rate 20 while the file now holds 25, so the match on time
    // and rate fails and the new value stays unsent. Matching on time alone would mark a rate that
    // was never uploaded.
    ASSERT_TRUE(Insert("2024-05-10 10:00:00", 25));  // rewritten meanwhile
    ASSERT_TRUE(Insert("2024-05-10 10:30:00", 30));  // added meanwhile
    // Capturing starts after the inserts, so the log covers the marking alone.
    LogCapture capture;
    EXPECT_TRUE(history_.UdHisDat(uploaded));
    const std::string log = capture.Finish();
    EXPECT_EQ(Texts(history_.GetUnsentOCtlHisDB()), "2024-05-10 10:00:00|25|0\n2024-05-10 10:30:00|30|0\n");
    EXPECT_EQ(LogCapture::Count(log, "[D] OCtlHisDB UdHisDat Insent. [UPDATE output_control_history SET sent = 1"), 1u)
        << log;
    // An empty list is answered with false, not treated as a success.
    EXPECT_FALSE(history_.UdHisDat({}));
}

TEST_F(OutputControlHistoryDatabaseTest, WithWritesSwitchedOffNoFileIsReached) {
    // The switch sits on the shared FileUtil instance. The checks up to its reset are EXPECTs,
    // which carry on after a failure; an ASSERT would leave the test with writes still off.
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    EXPECT_FALSE(Insert("2024-05-10 10:00:00", 10));
    EXPECT_TRUE(Range("2024-05-09 00:00:00", "2024-05-10 23:59:59").empty());
    // With writes off this returns true while the insert returns false, so true is no proof that a
    // row was marked.
    EXPECT_TRUE(history_.UdHisDat({{*At("2024-05-10 10:00:00"), 10, false}}));
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    // Even the range read, which otherwise makes a file for a date without one, has left nothing
    // behind.
    EXPECT_TRUE(FileUtil::ListFiles(Folder()).empty());
}

// On 2024-05-01 the file of 2024-02-01 (90 days back) goes; the single
// history file and names without a date stay.
TEST_F(OutputControlHistoryDatabaseTest, OldDayFilesExpire) {
    // Counting back from 1 May, 30 days of April, 31 of March and 29 of February in a leap year
    // make 90 and reach 1 February; the file of 2 February is 89 days old and stays.
    Clock::Set(At("2024-05-01 08:00:00")->GetTimestamp());
    // The last name has eight digits but month 13 and day 99, so it counts as a name without a
    // date.
    for (const std::string name : {"output_control_history_20240201.db", "output_control_history_20240202.db",
                                   "output_control_history.db", "output_control_history_20241399.db"}) {
        // All four files are new and hold the same text, which is no database, so only the name
        // can decide which one goes.
        root_.WriteFile(Folder() + "/" + name, "x");
    }
    LogCapture capture;
    history_.DeleteOldDataBaseFile();
    const std::string log = capture.Finish();
    std::vector<std::string> left = FileUtil::ListFiles(Folder());
    // A directory listing has no fixed order; after sorting, "." comes before "_", which puts the
    // single history file first.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"output_control_history.db", "output_control_history_20240202.db",
                                              "output_control_history_20241399.db"}));
    EXPECT_EQ(LogCapture::Count(log, "[D] OCtlHisDB del DB [" + Folder() + "/output_control_history_20240201.db]"), 1u)
        << log;
}

// This test runs without the fixture, so it sets and resets the clock itself.
TEST(OutputControlHistoryDayDataTest, ARecordOwnsItsTime) {
    Clock::Set(TimeStamp::ParseDateTime("2024-05-10 12:00:00")->GetTimestamp());
    // A default record takes its time from the clock.
    const OutputControlHistoryDayData empty;
    EXPECT_EQ(empty.time.ToDateTimeString(), "2024-05-10 12:00:00");
    EXPECT_EQ(empty.controlRate, 0);
    EXPECT_FALSE(empty.sent);
    Clock::Reset();

    std::unique_ptr<OutputControlHistoryDayData> original(
        new OutputControlHistoryDayData(*TimeStamp::ParseDateTime("2024-05-01 00:00:00"), 40, true));
    const OutputControlHistoryDayData copy = *original;
    EXPECT_TRUE(copy == *original);
    // With the original destroyed, the copy can only show the right time if it holds its own.
    original.reset();
    EXPECT_EQ(copy.time.ToDateTimeString(), "2024-05-01 00:00:00");
    // Each of the two records differs from the copy in one field, so rate and flag both have to
    // take part in the comparison.
    EXPECT_TRUE(copy != OutputControlHistoryDayData(copy.time, 41, true));
    EXPECT_TRUE(copy != OutputControlHistoryDayData(copy.time, 40, false));
    EXPECT_EQ(*OutputControlHistoryDayData::Create(copy.time, 40, true), copy);

    // In a POSIX zone string the sign is reversed: "JST-9" is nine hours ahead of UTC, so midnight
    // UTC prints as 09:00:00. ToString therefore shows local time, while ToDateTimeString shows
    // UTC.
    ZoneGuard zone("JST-9");
    EXPECT_EQ(copy.ToString(), "20240501090000 : 40 : 1");
}

}  // namespace
}  // namespace orvf
