// The output-control daemon's two schedule files, made here with the sqlite3
// program as that daemon makes them: the entries of a period, the unsent
// entries, the sent flags of uploaded entries only, 64-bit start times, the
// update information, and the files, folders and tables this daemon never
// makes.

#include "database/OutputControlScheduleDatabase.h"

#include <gtest/gtest.h>

#include <string>

#include "database/OutputControlUpdateScheduleInfoDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"
#include "support/ZoneGuard.h"

namespace orvf {
namespace {

using EntryList = OutputControlScheduleDatabase::EntryList;

// The text is read as UTC in the form "2024-05-01 10:00:00". The caller owns the result. Tests
// write *At(...) straight into a call, which holds because the temporary lives until the full
// expression ends; don't keep a reference to it beyond that.
std::unique_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }

// Turns UTC text into the whole seconds the schedule table stores, as decimal text ready for an
// SQL statement: "2040-01-01 00:00:00" becomes "2208988800".
std::string Epoch(const std::string& text) {
    return std::to_string(TimeStamp::ToEpochSeconds(std::shared_ptr<TimeStamp>(At(text))));
}

// "UTC time|rate|sent" per entry.
std::string Texts(const EntryList& entries) {
    // One line per entry in list order, so a single string comparison checks the order and the
    // number of entries along with their values.
    std::string text;
    for (const auto& entry : entries) {
        text += entry.time.ToDateTimeString() + "|" + std::to_string(entry.controlRate) + "|" + (entry.sent ? "1" : "0") + "\n";
    }
    return text;
}

// The daemon's tables (with a column of its own this system never reads).
const std::string kScheduleTable =
    "CREATE TABLE output_control_schedule (time INTEGER PRIMARY KEY, controlRate INTEGER, sent BOOLEAN DEFAULT 0, "
    "updatedBy TEXT);";
// Times are text here, not seconds as in the schedule table. The tests insert with VALUES and no
// column names, so their values must follow this column order.
const std::string kInfoTable =
    "CREATE TABLE output_control_schedule_update_info (plantId TEXT, lastUpdateTime TEXT, nextUpdateTime TEXT, "
    "fixedScheduleUpdateFlag INTEGER, isNeedUpdateFixedSchedule BOOLEAN);";

class OutputControlScheduleDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests count [D] lines as well as [E] lines, so the level has to be set before a test
        // starts its capture.
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        // A known time lets a new record's lastUpdateTime be compared exactly with Clock::Now().
        Clock::Set(At("2024-05-01 09:00:00")->GetTimestamp());
    }
    // The clock is shared by the whole process; without the reset the time set here would carry
    // over into later tests.
    void TearDown() override { Clock::Reset(); }

    static OutputControlScheduleDatabase* Schedule() { return OutputControlScheduleDatabase::GetInstance(); }
    static OutputControlUpdateScheduleInfoDatabase* Info() { return OutputControlUpdateScheduleInfoDatabase::GetInstance(); }
    static std::string Folder() { return FileUtil::GetInstance()->GetOutputControlDbDirPath(); }
    static std::string ScheduleFile() { return Folder() + "/output_control_schedule.db"; }
    static std::string InfoFile() { return Folder() + "/output_control_schedule_update_info.db"; }

    // What the daemon does: its folder, its table, its entries.
    static void DaemonWrites(const std::string& statements) {
        // The folder must come first: sqlite3 makes a missing database file but not a missing
        // directory.
        FileUtil::CreateDirectory(Folder(), true);
        SqliteShell(ScheduleFile(), statements);
    }
    // Needs the table from DaemonWrites. The start time is the primary key, so adding a second
    // entry for the same time would break the constraint; a changed rate needs an UPDATE instead.
    static void DaemonAdds(const std::string& time, int rate, int sent = 0) {
        SqliteShell(ScheduleFile(), "INSERT INTO output_control_schedule (time, controlRate, sent) VALUES (" + Epoch(time) +
                                        ", " + std::to_string(rate) + ", " + std::to_string(sent) + ");");
    }
    // Reads the file with the sqlite3 program, not through the class under test, so a flag is
    // checked as it was really stored. Rows come back as raw seconds, such as "2208988800|60|1".
    static std::string Stored() {
        return SqliteShell(ScheduleFile(), "SELECT time, controlRate, sent FROM output_control_schedule ORDER BY time;");
    }

    // Members are built before SetUp runs and destroyed in reverse order after TearDown, so the
    // root is in place first and goes last.
    TestRoot root_;
    FaultRecorder faults_;
};

// The entries are added out of time order. Two of them lie one second outside the first period,
// 09:59:59 before its start and 11:00:00 after its end at 10:59:59, so an error of one second at
// either bound shows.
TEST_F(OutputControlScheduleDatabaseTest, EntriesOfAPeriodInStartOrder) {
    DaemonWrites(kScheduleTable);
    DaemonAdds("2024-05-01 10:30:00", 50);
    DaemonAdds("2024-05-01 10:00:00", 100, 1);
    DaemonAdds("2024-05-01 11:00:00", 0);
    DaemonAdds("2024-05-01 09:59:59", 70);

    // The start is cut to whole seconds: an entry at 10:00:00 is inside a
    // period that starts at 10:00:00.900.
    Poco::Timestamp start = At("2024-05-01 10:00:00")->GetTimestamp() + 900000;
    LogCapture capture;
    const EntryList entries = Schedule()->GetOCtlSDBFromDate(TimeStamp(start), *At("2024-05-01 10:59:59"));
    const std::string log = capture.Finish();
    EXPECT_EQ(Texts(entries), "2024-05-01 10:00:00|100|1\n2024-05-01 10:30:00|50|0\n");
    // The logged start is the cut one: 10:00:00.900 appears as the seconds of 10:00:00, with no
    // trace of the 900000 microseconds.
    EXPECT_EQ(LogCapture::Count(log, "[D] OCtlSDB start is " + Epoch("2024-05-01 10:00:00") + " end is " +
                                         Epoch("2024-05-01 10:59:59")),
              1u)
        << log;

    // Both bounds are inclusive: the entries at exactly 09:59:59 and 11:00:00 are now returned.
    EXPECT_EQ(Texts(Schedule()->GetOCtlSDBFromDate(*At("2024-05-01 09:59:59"), *At("2024-05-01 11:00:00"))),
              "2024-05-01 09:59:59|70|0\n2024-05-01 10:00:00|100|1\n2024-05-01 10:30:00|50|0\n"
              "2024-05-01 11:00:00|0|0\n");
    EXPECT_TRUE(Schedule()->GetOCtlSDBFromDate(*At("2024-05-01 12:00:00"), *At("2024-05-01 13:00:00")).empty());
    // A period whose end lies before its start is answered with an empty list, just like one
    // without entries, and neither counts as a database fault.
    EXPECT_TRUE(Schedule()->GetOCtlSDBFromDate(*At("2024-05-01 11:00:00"), *At("2024-05-01 10:00:00")).empty());
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

// The lower limit is inclusive: 2019-12-31 23:59:59 is left out and the entry one second later is
// returned. There is no upper limit at the present time, since the 10:30 entry is read while the
// clock stands at 09:00.
TEST_F(OutputControlScheduleDatabaseTest, UnsentEntriesFrom2020On) {
    DaemonWrites(kScheduleTable);
    DaemonAdds("2019-12-31 23:59:59", 10);
    DaemonAdds("2020-01-01 00:00:00", 20);
    DaemonAdds("2024-05-01 10:00:00", 30, 1);
    DaemonAdds("2024-05-01 10:30:00", 40);
    EXPECT_EQ(Texts(Schedule()->GetUnsentOCtlSDB()), "2020-01-01 00:00:00|20|0\n2024-05-01 10:30:00|40|0\n");
}

// Start times beyond the 32-bit range of seconds (2038 on) are read and
// marked like any other.
TEST_F(OutputControlScheduleDatabaseTest, StartTimesAreSixtyFourBit) {
    DaemonWrites(kScheduleTable);
    // This start is 2208988800 seconds, above the signed 32-bit maximum of 2147483647. Cut to 32
    // bits it would turn negative and fall outside the period below.
    DaemonAdds("2040-01-01 00:00:00", 60);
    const EntryList entries = Schedule()->GetOCtlSDBFromDate(*At("2039-12-31 00:00:00"), *At("2040-01-02 00:00:00"));
    EXPECT_EQ(Texts(entries), "2040-01-01 00:00:00|60|0\n");
    EXPECT_EQ(Texts(Schedule()->GetUnsentOCtlSDB()), "2040-01-01 00:00:00|60|0\n");
    ASSERT_TRUE(Schedule()->UdSentFlag(entries, true));
    EXPECT_EQ(Stored(), "2208988800|60|1\n");
}

// Only the entries uploaded are marked: an entry the daemon added or changed
// while the upload ran stays unsent and goes with the next upload.
TEST_F(OutputControlScheduleDatabaseTest, OnlyTheUploadedEntriesAreMarkedSent) {
    DaemonWrites(kScheduleTable);
    DaemonAdds("2024-05-01 10:00:00", 100);
    DaemonAdds("2024-05-01 10:30:00", 50);
    DaemonAdds("2024-05-01 11:00:00", 80);
    // This list is the snapshot the upload works from; it keeps the rate 80 for 11:00 whatever
    // happens to the file afterwards.
    const EntryList uploaded = Schedule()->GetUnsentOCtlSDB();
    ASSERT_EQ(uploaded.size(), 3u);
    // 10:15 lies between the uploaded times, so marking everything from 10:00 to 11:00 as sent
    // would wrongly catch it.
    DaemonAdds("2024-05-01 10:15:00", 90);
    // The snapshot says 80 and the row now says 40. Matching on the time alone would mark a rate
    // as sent that was never uploaded.
    SqliteShell(ScheduleFile(), "UPDATE output_control_schedule SET controlRate = 40 WHERE time = " +
                                    Epoch("2024-05-01 11:00:00") + ";");
    // The answer is true although the snapshot's 11:00 entry no longer matches its row: an entry
    // changed in the meantime is not a failure.
    ASSERT_TRUE(Schedule()->UdSentFlag(uploaded, true));
    EXPECT_EQ(Texts(Schedule()->GetUnsentOCtlSDB()), "2024-05-01 10:15:00|90|0\n2024-05-01 11:00:00|40|0\n");

    // The entries of a period made unsent again.
    const EntryList period = Schedule()->GetOCtlSDBFromDate(*At("2024-05-01 10:00:00"), *At("2024-05-01 10:30:00"));
    // The period also holds 10:15, which is unsent already; clearing its flag again does no harm.
    ASSERT_TRUE(Schedule()->UdSentFlag(period, false));
    EXPECT_EQ(Texts(Schedule()->GetUnsentOCtlSDB()),
              "2024-05-01 10:00:00|100|0\n2024-05-01 10:15:00|90|0\n2024-05-01 10:30:00|50|0\n"
              "2024-05-01 11:00:00|40|0\n");
    // An empty list succeeds with nothing to mark, so callers need no check of their own.
    EXPECT_TRUE(Schedule()->UdSentFlag({}, true));
}

// Nothing of the daemon's is made here: no folder, no file, no table.
TEST_F(OutputControlScheduleDatabaseTest, NoFolderFileOrTableIsEverMade) {
    LogCapture capture;
    EXPECT_TRUE(Schedule()->GetUnsentOCtlSDB().empty());
    // The list must hold an entry here, because an empty one would answer true without showing
    // that the file is missing.
    EXPECT_FALSE(Schedule()->UdSentFlag({{*At("2024-05-01 10:00:00"), 10, false}}, true));
    OutputControlUpdateScheduleInfoData info;
    Info()->GetUpdateScheduleInfo(info);
    EXPECT_FALSE(FileUtil::Exists(Folder()));

    // With the folder present, an open that creates missing files would succeed. This is the stage
    // that shows the databases are opened without creating them.
    FileUtil::CreateDirectory(Folder(), true);
    EXPECT_TRUE(Schedule()->GetOCtlSDBFromDate(*At("2024-05-01 10:00:00"), *At("2024-05-01 11:00:00")).empty());
    Info()->GetUpdateScheduleInfo(info);
    EXPECT_FALSE(FileUtil::Exists(ScheduleFile()));
    EXPECT_FALSE(FileUtil::Exists(InfoFile()));

    // A file without the table: every statement fails, none makes it.
    SqliteShell(ScheduleFile(), "CREATE TABLE other (x INTEGER);");
    SqliteShell(InfoFile(), "CREATE TABLE other (x INTEGER);");
    EXPECT_TRUE(Schedule()->GetUnsentOCtlSDB().empty());
    EXPECT_FALSE(Schedule()->UdSentFlag({{*At("2024-05-01 10:00:00"), 10, false}}, true));
    Info()->GetUpdateScheduleInfo(info);
    EXPECT_TRUE(info.plantId.empty());
    const std::string log = capture.Finish();
    EXPECT_EQ(SqliteShell(ScheduleFile(), "SELECT name FROM sqlite_master;"), "other\n");
    EXPECT_EQ(SqliteShell(InfoFile(), "SELECT name FROM sqlite_master;"), "other\n");
    // One error per attempt, so a failed open is tried again on the next call. The schedule file
    // is missed three times, by two calls without the folder and one with it; the information file
    // is missed twice, once in each stage.
    EXPECT_EQ(LogCapture::Count(log, "[E] OCtlSDB Ini DBFl err. [File not found: " + ScheduleFile() + "]"), 3u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] OCtlSUSInfDB Init DBFl err. [File not found: " + InfoFile() + "]"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] OCtlSDB GetUnsent OCtlSDB err. [Invalid SQL statement: no such table"),
              1u)
        << log;
    // From here on the files exist, so the open succeeds and the error comes from the statement.
    // Each of the three calls made on the files without their tables logs its own.
    EXPECT_EQ(LogCapture::Count(log, "[E] OCtlSDB UdSentFlag err. ["), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] OCtlSUSInfDB Get DB err. ["), 1u) << log;
    EXPECT_TRUE(faults_.Reported(SystemFault::kDatabase)) << log;

    // Once the daemon has made its table, the kept session reads it.
    SqliteShell(ScheduleFile(), kScheduleTable);
    DaemonAdds("2024-05-01 10:00:00", 10);
    EXPECT_EQ(Texts(Schedule()->GetUnsentOCtlSDB()), "2024-05-01 10:00:00|10|0\n");
}

TEST_F(OutputControlScheduleDatabaseTest, WithWritesSwitchedOffNothingIsReached) {
    DaemonWrites(kScheduleTable);
    DaemonAdds("2024-05-01 10:00:00", 10);
    // The row has a plant id, so an empty plantId below means the file was not read, not that it
    // had nothing to give.
    SqliteShell(InfoFile(), kInfoTable + "INSERT INTO output_control_schedule_update_info VALUES "
                                         "('P1', '2024-05-01 00:00:00', '', 0, 0);");
    LogCapture capture;
    // The switch stops reads as well as writes. It belongs to the shared FileUtil instance and has
    // to be turned on again; an ASSERT placed before that step could return early and skip it.
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    EXPECT_TRUE(Schedule()->GetUnsentOCtlSDB().empty());
    EXPECT_TRUE(Schedule()->GetOCtlSDBFromDate(*At("2024-05-01 00:00:00"), *At("2024-05-02 00:00:00")).empty());
    EXPECT_FALSE(Schedule()->UdSentFlag({{*At("2024-05-01 10:00:00"), 10, false}}, true));
    OutputControlUpdateScheduleInfoData info;
    Info()->GetUpdateScheduleInfo(info);
    EXPECT_TRUE(info.plantId.empty());
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E]"), 0u) << log;
    // One line for each of the four calls, and no [E] line: being switched off is logged but not
    // treated as an error.
    EXPECT_EQ(LogCapture::Count(log, " write disable"), 4u) << log;
    EXPECT_EQ(Stored(), Epoch("2024-05-01 10:00:00") + "|10|0\n");
}

// ---- Update information ----

class UpdateScheduleInfoTest : public OutputControlScheduleDatabaseTest {
protected:
    // Always makes the table, so empty statements give a table without rows. Call it once per
    // root, as a second CREATE TABLE on the same file would fail.
    static void DaemonWritesInfo(const std::string& statements) {
        FileUtil::CreateDirectory(Folder(), true);
        SqliteShell(InfoFile(), kInfoTable + statements);
    }
};

TEST_F(UpdateScheduleInfoTest, TheRowFillsTheRecord) {
    DaemonWritesInfo("INSERT INTO output_control_schedule_update_info VALUES "
                     "('PLANT01', '2024-05-01 00:10:00', '2024-05-02 00:10:00', 2, 1);");
    OutputControlUpdateScheduleInfoData info;
    LogCapture capture;
    Info()->GetUpdateScheduleInfo(info);
    const std::string log = capture.Finish();
    EXPECT_EQ(info.plantId, "PLANT01");
    EXPECT_EQ(info.lastUpdateTime.ToDateTimeString(), "2024-05-01 00:10:00");
    EXPECT_EQ(info.nextUpdateTime.ToDateTimeString(), "2024-05-02 00:10:00");
    // The value 2 shows that this flag is kept as a number, unlike the boolean beside it.
    EXPECT_EQ(info.fixedScheduleUpdateFlag, 2);
    EXPECT_TRUE(info.isNeedUpdateFixedSchedule);
    for (const std::string line : {"DB plant_id:PLANT01", "DB last_update_time:2024-05-01 00:10:00",
                                   "DB next_update_time:2024-05-02 00:10:00", "DB fixed_schedule_update_flag:2",
                                   "DB is_need_update_fixed_schedule:1"}) {
        EXPECT_EQ(LogCapture::Count(log, "[D] OCtlSUSInfDB " + line), 1u) << log;
    }

    // In this POSIX form the sign is reversed: "JST-9" is nine hours ahead of UTC. ToString prints
    // local time, so 00:10:00 becomes 091000, while ToDateTimeString above gives UTC.
    ZoneGuard zone("JST-9");
    EXPECT_EQ(info.ToString(), "[PLANT01] LastUpdateTime(JST):20240501091000 NextUpdateTime(JST):20240502091000 "
                               "FixedScheduleUpdateFlag:2 IsNeedUpdateFixedSchedule:1");
    OutputControlUpdateScheduleInfoData copy = info;
    EXPECT_TRUE(copy == info);
    // One second in a single field is enough to make two records unequal.
    copy.nextUpdateTime = *At("2024-05-02 00:10:01");
    EXPECT_TRUE(copy != info);
}

// An empty text is accepted as "no time" and does not fail the read, unlike a text in another
// form.
TEST_F(UpdateScheduleInfoTest, AnEmptyNextUpdateTimeReadsAsTheEpoch) {
    DaemonWritesInfo("INSERT INTO output_control_schedule_update_info VALUES ('P2', '2024-05-01 00:10:00', '', 0, 0);");
    OutputControlUpdateScheduleInfoData info;
    Info()->GetUpdateScheduleInfo(info);
    EXPECT_EQ(info.plantId, "P2");
    EXPECT_EQ(info.nextUpdateTime.ToDateTimeString(), "1970-01-01 00:00:00");
}

// Without a plant id the caller's record stays as it was.
TEST_F(UpdateScheduleInfoTest, NoRowOrNoPlantIdLeavesTheRecord) {
    for (const std::string& rows :
         {std::string(), std::string("INSERT INTO output_control_schedule_update_info VALUES "
                                     "('', '2024-05-01 00:10:00', '', 3, 1);")}) {
        SCOPED_TRACE(rows);
        // Each pass needs a root of its own, because both create the same table. The paths are
        // asked for on each call, so they follow the new root.
        TestRoot root;
        DaemonWritesInfo(rows);
        OutputControlUpdateScheduleInfoData info;
        const OutputControlUpdateScheduleInfoData before = info;
        Info()->GetUpdateScheduleInfo(info);
        EXPECT_TRUE(info == before);
        EXPECT_EQ(info.fixedScheduleUpdateFlag, 0);
        // A new record starts with the clock's time, 09:00:00 here. Had the second row been taken
        // over, this would be 00:10:00 and the flag above would be 3.
        EXPECT_EQ(info.lastUpdateTime, TimeStamp(Clock::Now()));
    }
}

TEST_F(UpdateScheduleInfoTest, ATimeOfAnotherFormFailsTheRead) {
    DaemonWritesInfo("INSERT INTO output_control_schedule_update_info VALUES ('P3', '2024/05/01 00:10', '', 1, 1);");
    OutputControlUpdateScheduleInfoData info;
    LogCapture capture;
    Info()->GetUpdateScheduleInfo(info);
    const std::string log = capture.Finish();
    // The plant id is filled in before the time is parsed, and the flag after it would have been
    // 1. A failed read can therefore leave a record partly filled, and a plant id alone does not
    // prove that the read succeeded.
    EXPECT_EQ(info.plantId, "P3");
    EXPECT_EQ(info.fixedScheduleUpdateFlag, 0);
    EXPECT_EQ(LogCapture::Count(log, "[E] OCtlSUSInfDB Get DB err. ["), 1u) << log;
}

}  // namespace
}  // namespace orvf
