// The output-control history on a real SQLite file under a temporary root:
// the table as the sqlite3 program sees it, the rows of output control, the
// averaged rows of self-consumption control with their cache and write
// interval, the reads, the sent flags of uploaded rows, the removal of every
// row and the write switch.

#include "database/OCHistoryDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

using RowList = OCHistoryDatabase::RowList;

// Each call parses a fresh object that the caller owns, so one text can be handed to several calls
// that each take their own TimeStamp.
std::unique_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }

// Builds a row as the callers of the history pass it. Sent defaults to false, so inserted rows
// count as not yet uploaded unless a test says otherwise.
std::shared_ptr<OutputControlHistoryData> Row(const std::string& date, int rate, bool sent = false) {
    auto row = std::make_shared<OutputControlHistoryData>();
    row->date = date;
    row->rate = rate;
    row->sent = sent;
    return row;
}

// "date|rate|sent" per row, as read back.
std::string Texts(const RowList& rows) {
    // The rows keep the order of the list, so comparing this text checks the newest-first order of
    // the reads as well as the values.
    std::string text;
    for (const auto& row : rows) text += row->date + "|" + std::to_string(row->rate) + "|" + (row->sent ? "1" : "0") + "\n";
    return text;
}

// Fixture with a fixed clock and a temporary root for the database file. Averaged rows go through
// AddRateSample and Period and are checked in the cache or the file. The clock must be set before
// a test first calls History(), because the write interval is counted from that moment until a
// first write happens.
class OCHistoryDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        SetClock("2024-05-01 10:00:00");
    }
    // The clock is shared by the whole process, so a fixed time left in place would leak into the
    // tests that follow.
    void TearDown() override { Clock::Reset(); }

    static void SetClock(const std::string& text) { Clock::Set(At(text)->GetTimestamp()); }
    static OCHistoryDatabase* History() { return OCHistoryDatabase::GetInstance(); }
    static std::string File() { return FileUtil::GetInstance()->GetOCHistoryDbDirPath() + "/output_control_history.db"; }
    // Reads the file from outside the class under test, so a wrong write cannot be hidden by an
    // equally wrong read. The order is oldest first, the reverse of what the class returns.
    static std::string Stored() { return SqliteShell(File(), "SELECT date, rate, sent FROM output_control_history ORDER BY date;"); }

    // One summary period as the summary cycle runs it.
    static void Period(const std::string& text, bool force = false) {
        // The clock moves first, so that it agrees with the time handed to the three calls.
        // CacheAverageRate turns the samples since the last period into one row dated with this
        // time, and EndOutputControlHistoryData then decides whether the cache goes to the file.
        // Without force it waits for the interval.
        SetClock(text);
        History()->StartOutputControlHistoryData(At(text));
        History()->CacheAverageRate(std::shared_ptr<TimeStamp>(At(text)));
        History()->EndOutputControlHistoryData(At(text), force);
    }

    TestRoot root_;
    FaultRecorder faults_;
};

TEST_F(OCHistoryDatabaseTest, TheFirstInsertMakesTheFileAndItsTable) {
    RowList rows;
    // A read must not create the file as a side effect. It leaves the list empty and the folder as
    // it was.
    History()->GetLatestOutputControlHistory(rows);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(FileUtil::Exists(File()));

    ASSERT_TRUE(History()->InsertOutputControlHistory({Row("2024-05-01 09:00:00", 80), Row("2024-05-01 09:30:00", 60)}));
    // The columns are index, name, type, not-null, default and primary-key position. The 1 at the
    // end of the date line is what makes a second row of the same time fail.
    EXPECT_EQ(SqliteShell(File(), "PRAGMA table_info(output_control_history);"),
              "0|date|VARCHAR(23)|0||1\n"
              "1|rate|INTEGER|0||0\n"
              "2|sent|BOOLEAN|0|0|0\n");
    EXPECT_EQ(Stored(), "2024-05-01 09:00:00|80|0\n2024-05-01 09:30:00|60|0\n");
    History()->GetLatestOutputControlHistory(rows);
    EXPECT_EQ(Texts(rows), "2024-05-01 09:30:00|60|0\n");
    // An empty list is a success, not an error.
    EXPECT_TRUE(History()->InsertOutputControlHistory({}));
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

// A time stored twice fails the whole call: rows are never replaced.
TEST_F(OCHistoryDatabaseTest, AnInsertWithAStoredTimeWritesNothing) {
    ASSERT_TRUE(History()->InsertOutputControlHistory({Row("2024-05-01 09:00:00", 80)}));
    LogCapture capture;
    // The first call repeats a time within its own list, the second repeats one already in the
    // file. In both the first row would be valid alone, so its absence from the file shows that
    // the whole call is undone.
    EXPECT_FALSE(History()->InsertOutputControlHistory({Row("2024-05-01 09:10:00", 70), Row("2024-05-01 09:10:00", 60)}));
    EXPECT_FALSE(History()->InsertOutputControlHistory({Row("2024-05-01 09:20:00", 50), Row("2024-05-01 09:00:00", 40)}));
    const std::string log = capture.Finish();
    EXPECT_EQ(Stored(), "2024-05-01 09:00:00|80|0\n");
    EXPECT_EQ(LogCapture::Count(log, "[F] OCHisDB InsertOutputControlHistory write DB err. ["), 2u) << log;
    // The history goes on.
    EXPECT_TRUE(History()->InsertOutputControlHistory({Row("2024-05-01 09:20:00", 50)}));
}

TEST_F(OCHistoryDatabaseTest, ReadsSkipRowsWithoutTimeOrWithARateOutOfRange) {
    ASSERT_TRUE(History()->InsertOutputControlHistory({Row("2024-05-01 09:00:00", 0)}));
    // These rows go in through the shell to place exactly the values the reads have to filter.
    // Rates 0 and 100 are the ends of the accepted range, and -1 and 101 lie just outside it.
    SqliteShell(File(),
                "INSERT INTO output_control_history VALUES ('2024-05-01 09:01:00', -1, 0);"
                "INSERT INTO output_control_history VALUES ('2024-05-01 09:02:00', 101, 0);"
                "INSERT INTO output_control_history VALUES ('', 50, 0);"
                "INSERT INTO output_control_history VALUES ('2024-05-01 09:03:00', 100, 1);"
                "INSERT INTO output_control_history VALUES ('2024-05-01 09:04:00', 101, 0);");
    RowList all;
    History()->SelectOutputControlHistory(all);
    EXPECT_EQ(Texts(all), "2024-05-01 09:03:00|100|1\n2024-05-01 09:00:00|0|0\n");
    RowList unsent;
    History()->SelectOutputControlHistorySentFlagFalse(unsent);
    // The row of 09:03 has a valid rate but is already sent, so only 09:00 is left.
    EXPECT_EQ(Texts(unsent), "2024-05-01 09:00:00|0|0\n");
    // The newest row is out of range: the newest read keeps nothing.
    RowList latest;
    // The newest row is picked first and checked afterwards: 09:04 with rate 101 is dropped, and
    // the read does not fall back to the valid row of 09:03.
    History()->GetLatestOutputControlHistory(latest);
    EXPECT_TRUE(latest.empty());
}

TEST_F(OCHistoryDatabaseTest, ReadsStopAtAThousandNewestRows) {
    std::string inserts = "BEGIN;";
    // One row per minute keeps the times distinct, as the primary key demands.
    for (int minute = 0; minute < 1005; ++minute) {
        const std::string date = TimeStamp::PlusMinutes(*At("2024-04-01 00:00:00"), minute)->ToDateTimeString();
        inserts += "INSERT INTO output_control_history VALUES ('" + date + "', 10, 0);";
    }
    // This insert makes the table that the shell then fills, and adds a 1006th unsent row older
    // than the others.
    ASSERT_TRUE(History()->InsertOutputControlHistory({Row("2024-03-01 00:00:00", 10)}));
    // One transaction around the 1005 inserts spares a commit for each of them.
    SqliteShell(File(), inserts + "COMMIT;");
    RowList rows;
    History()->SelectOutputControlHistorySentFlagFalse(rows);
    // Of 1006 rows the six oldest are cut: the one of March and minutes 0 to 4. The list therefore
    // runs from minute 1004 (16:44) down to minute 5 (00:05).
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows.front()->date, TimeStamp::PlusMinutes(*At("2024-04-01 00:00:00"), 1004)->ToDateTimeString());
    EXPECT_EQ(rows.back()->date, TimeStamp::PlusMinutes(*At("2024-04-01 00:00:00"), 5)->ToDateTimeString());
}

// Only the rows uploaded are marked, by their time and rate.
TEST_F(OCHistoryDatabaseTest, SentFlagsGoOnlyToTheRowsUploaded) {
    ASSERT_TRUE(History()->InsertOutputControlHistory(
        {Row("2024-05-01 09:00:00", 80), Row("2024-05-01 09:10:00", 70), Row("2024-05-01 09:20:00", 60)}));
    RowList uploaded;
    History()->SelectOutputControlHistorySentFlagFalse(uploaded);
    ASSERT_EQ(uploaded.size(), 3u);
    // Written while the upload ran: inside the uploaded range, never sent.
    SqliteShell(File(), "INSERT INTO output_control_history VALUES ('2024-05-01 09:15:00', 65, 0);");
    // Marking by the range from 09:00 to 09:20 would also catch 09:15 and it would never be
    // uploaded, so the rows are matched one by one.
    ASSERT_TRUE(History()->UpdateSentFlag(uploaded, true));
    RowList left;
    History()->SelectOutputControlHistorySentFlagFalse(left);
    EXPECT_EQ(Texts(left), "2024-05-01 09:15:00|65|0\n");

    // A row of that time with another rate is another row.
    EXPECT_TRUE(History()->UpdateSentFlag({Row("2024-05-01 09:15:00", 64)}, true));
    // Passing false takes the mark back. The call before it matched no row, since the stored rate
    // is 65 and not 64, yet still returned true, so the result does not tell whether a row was
    // changed.
    EXPECT_TRUE(History()->UpdateSentFlag({Row("2024-05-01 09:00:00", 80)}, false));
    EXPECT_EQ(Stored(), "2024-05-01 09:00:00|80|0\n2024-05-01 09:10:00|70|1\n2024-05-01 09:15:00|65|0\n"
                        "2024-05-01 09:20:00|60|1\n");
}

TEST_F(OCHistoryDatabaseTest, WithoutAFileNothingIsMadeByMarksOrRemovals) {
    // Without a file a mark fails, as there is no row to set, while a removal succeeds, as there
    // is nothing left to remove. Neither may create the file.
    EXPECT_FALSE(History()->UpdateSentFlag({Row("2024-05-01 09:00:00", 80)}, true));
    EXPECT_TRUE(History()->DeleteAllOCHistory());
    EXPECT_FALSE(FileUtil::Exists(File()));
}

TEST_F(OCHistoryDatabaseTest, RemovingEveryRowLeavesTheCache) {
    ASSERT_TRUE(History()->InsertOutputControlHistory({Row("2024-05-01 09:00:00", 80)}));
    History()->AddRateSample(40);
    Period("2024-05-01 10:01:00");
    ASSERT_EQ(History()->CachedRowCountForTest(), 1u);
    EXPECT_TRUE(History()->DeleteAllOCHistory());
    EXPECT_EQ(Stored(), "");
    // This period has no samples, so it adds no row of its own. The forced write brings out only
    // the row of 10:01, which was cached before the removal.
    Period("2024-05-01 10:02:00", true);
    EXPECT_EQ(Stored(), "2024-05-01 10:01:00|40|0\n");
}

// ---- Averaged rows ----

TEST_F(OCHistoryDatabaseTest, SamplesAreAveragedAndWrittenAtTheInterval) {
    LoggerSettingXmlManager::GetInstance()->SetValue("SummaryDBWriteInterval", "5");
    History();  // last write: 10:00:00
    // The average is 151 / 3 = 50.33, stored as 50.
    for (const int sample : {50, 50, 51}) History()->AddRateSample(sample);
    LogCapture capture;
    Period("2024-05-01 10:01:00");
    EXPECT_EQ(History()->CachedRowCountForTest(), 1u);
    EXPECT_FALSE(FileUtil::Exists(File()));
    // A period without samples adds no row.
    Period("2024-05-01 10:02:00");
    History()->AddRateSample(30);
    // One second short of five minutes after 10:00:00, so the row still waits.
    Period("2024-05-01 10:04:59");
    EXPECT_EQ(History()->CachedRowCountForTest(), 2u);
    EXPECT_FALSE(FileUtil::Exists(File()));

    // The average of 20 and 21 is 20.5 and is stored as 20: the fraction is cut off, not rounded.
    // It also shows that the 30 of the period before no longer counts.
    History()->AddRateSample(20);
    History()->AddRateSample(21);
    // Exactly five minutes is enough for a write, and all three cached rows go out together.
    Period("2024-05-01 10:05:00");
    EXPECT_EQ(History()->CachedRowCountForTest(), 0u);
    EXPECT_EQ(Stored(), "2024-05-01 10:01:00|50|0\n2024-05-01 10:04:59|30|0\n2024-05-01 10:05:00|20|0\n");
    const std::string log = capture.Finish();
    // The three skips are the periods of 10:01:00, 10:02:00 and 10:04:59. The period without
    // samples logs one too.
    EXPECT_EQ(LogCapture::Count(log, "[D] OCHisDB EndOutputControlHistoryData skip write log. "), 3u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] OCHisDB WriteCacheLogDat write success."), 1u) << log;

    // The interval counts from that write; force writes at once.
    History()->AddRateSample(10);
    // Only one minute after the write of 10:05:00, so the row stays cached until the forced
    // period.
    Period("2024-05-01 10:06:00");
    EXPECT_EQ(History()->CachedRowCountForTest(), 1u);
    Period("2024-05-01 10:06:30", true);
    EXPECT_EQ(History()->CachedRowCountForTest(), 0u);
}

// An empty cache is no write: the last write stays, and every later period
// finds the interval passed.
TEST_F(OCHistoryDatabaseTest, AnEmptyCacheLeavesTheLastWriteTime) {
    LoggerSettingXmlManager::GetInstance()->SetValue("SummaryDBWriteInterval", "5");
    History();
    // If this call counted as a write, the period of 10:05 would come only one minute later and
    // its row would stay in the cache.
    EXPECT_TRUE(History()->WriteCacheData(At("2024-05-01 10:04:00")));
    History()->AddRateSample(70);
    Period("2024-05-01 10:05:00");
    EXPECT_EQ(Stored(), "2024-05-01 10:05:00|70|0\n");
}

TEST_F(OCHistoryDatabaseTest, TheRowsOfOneDateAreWrittenBeforeTheNextDatesFirst) {
    LoggerSettingXmlManager::GetInstance()->SetValue("SummaryDBWriteInterval", "5");
    // Set before the first History() call, so that the interval starts at 23:52 and ends exactly
    // at 23:57.
    SetClock("2024-05-01 23:52:00");
    History();
    History()->AddRateSample(1);
    Period("2024-05-01 23:57:00");  // written: the interval has passed
    for (const std::string minute : {"58", "59"}) {
        // The minute doubles as the rate, which makes each row easy to tell apart in the file.
        History()->AddRateSample(std::stoi(minute));
        Period("2024-05-01 23:" + minute + ":00");
    }
    EXPECT_EQ(History()->CachedRowCountForTest(), 2u);
    // A sample of 0 is still a sample: it yields a row, unlike a period with none.
    History()->AddRateSample(0);
    // Only three minutes have passed since 23:57, so it is the change of date, not the interval,
    // that writes the two cached rows. The row of 00:00 belongs to the new date and stays in the
    // cache.
    Period("2024-05-02 00:00:00");
    EXPECT_EQ(Stored(), "2024-05-01 23:57:00|1|0\n2024-05-01 23:58:00|58|0\n2024-05-01 23:59:00|59|0\n");
    EXPECT_EQ(History()->CachedRowCountForTest(), 1u);
    // 00:00 is the last write now.
    History()->AddRateSample(2);
    // This is 4:59 after midnight but 7:59 after 23:57. Two rows still waiting prove that the
    // interval now counts from midnight.
    Period("2024-05-02 00:04:59");
    EXPECT_EQ(History()->CachedRowCountForTest(), 2u);
}

// A period stored before (the clock set back) is skipped with a warning; the
// other cached rows are written.
TEST_F(OCHistoryDatabaseTest, ACachedRowOfAStoredTimeIsSkipped) {
    ASSERT_TRUE(History()->InsertOutputControlHistory({Row("2024-05-01 10:01:00", 90)}));
    // Rows are put straight into the cache, without samples or averaging, so that one collides
    // with the stored time of 10:01.
    History()->AddCacheData(*At("2024-05-01 10:00:00"), 10, false);
    History()->AddCacheData(*At("2024-05-01 10:01:00"), 11, false);
    History()->AddCacheData(*At("2024-05-01 10:02:00"), 12, false);
    LogCapture capture;
    EXPECT_TRUE(History()->WriteCacheData(At("2024-05-01 10:03:00")));
    const std::string log = capture.Finish();
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|10|0\n2024-05-01 10:01:00|90|0\n2024-05-01 10:02:00|12|0\n");
    // The skipped row leaves the cache with the others. If it stayed, each later write would meet
    // the same collision again.
    EXPECT_EQ(History()->CachedRowCountForTest(), 0u);
    EXPECT_EQ(LogCapture::Count(log, "[W] OCHisDB WriteCacheData date exists. skip [2024-05-01 10:01:00]"), 1u) << log;
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

TEST_F(OCHistoryDatabaseTest, WithWritesSwitchedOffTheCacheWaits) {
    // The file must exist with a row in it, or the empty reads below would prove nothing about the
    // switch.
    ASSERT_TRUE(History()->InsertOutputControlHistory({Row("2024-05-01 09:00:00", 80)}));
    LogCapture capture;
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    RowList rows;
    History()->GetLatestOutputControlHistory(rows);
    History()->SelectOutputControlHistory(rows);
    History()->SelectOutputControlHistorySentFlagFalse(rows);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(History()->InsertOutputControlHistory({Row("2024-05-01 09:30:00", 70)}));
    EXPECT_FALSE(History()->UpdateSentFlag({Row("2024-05-01 09:00:00", 80)}, true));
    History()->AddRateSample(33);
    Period("2024-05-01 10:30:00", true);
    EXPECT_EQ(History()->CachedRowCountForTest(), 1u);
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E]"), 0u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[F]"), 0u) << log;
    // Six calls are turned away: three reads, the insert, the mark and the forced write of the
    // period. They are logged as refused, not as errors or faults.
    EXPECT_EQ(LogCapture::Count(log, File() + " write disable"), 6u) << log;

    // The row averaged while writes were off was kept, so it reaches the file under its own time
    // of 10:30, not the time of this write.
    EXPECT_TRUE(History()->WriteCacheData(At("2024-05-01 10:31:00")));
    EXPECT_EQ(Stored(), "2024-05-01 09:00:00|80|0\n2024-05-01 10:30:00|33|0\n");
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

// A file that is no database fails with the F line; once it is gone the next
// call starts afresh instead of failing on the old session.
TEST_F(OCHistoryDatabaseTest, AFailedOpenIsTriedAgainAtTheNextCall) {
    // The instance is built while no file is there, so the insert below is the first call to meet
    // the bad one and the F line is logged once.
    History();
    root_.WriteFile(File(), std::string(2048, 'z'));
    LogCapture capture;
    EXPECT_FALSE(History()->InsertOutputControlHistory({Row("2024-05-01 09:00:00", 80)}));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[F] OCHisDB InitDataBaseFile create DB err. [Corrupt image"), 1u) << log;
    EXPECT_TRUE(faults_.Reported(SystemFault::kDatabase)) << log;
    FileUtil::RemoveFile(File(), false);
    // The same call now succeeds on the same instance, which requires that the failed session was
    // not kept.
    EXPECT_TRUE(History()->InsertOutputControlHistory({Row("2024-05-01 09:00:00", 80)}));
    EXPECT_EQ(Stored(), "2024-05-01 09:00:00|80|0\n");
}

}  // namespace
}  // namespace orvf
