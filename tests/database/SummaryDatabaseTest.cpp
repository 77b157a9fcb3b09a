// The summary database's day files on real SQLite files under a temporary
// root: the table as the sqlite3 program sees it, when cached rows reach a
// file, the file of each row's date, the same key replacing a row, failing
// files moving their date to the numbered files up to _9, the write switch,
// the paths and the expiry.

#include <gtest/gtest.h>

#include <Poco/Data/Session.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/DatabaseSession.h"
#include "database/FreeSpaceProbe.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "tests/database/SummaryTestSupport.h"

namespace orvf {
namespace {

using namespace summary_test;

class SummaryDatabaseTest : public SummaryTest {
protected:
    FaultRecorder faults_;

    SummaryDatabaseTest() : SummaryTest("2024-05-01 10:00:00") {}
};

TEST_F(SummaryDatabaseTest, TheTableAsSqliteShowsIt) {
    AddRows("2024-05-01 10:05:00", 1, 1);
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    const std::string file = CardFile(DayName("20240501"));
    EXPECT_EQ(Sqlite(file, "PRAGMA table_info(measurement_log);"),
              "0|commonId|VARCHAR(38)|0||1\n"
              "1|time|VARCHAR(19)|0||2\n"
              "2|physicalId|VARCHAR(4)|0||0\n"
              "3|branchNo|VARCHAR(2)|0||0\n"
              "4|valueId|VARCHAR(32)|0||0\n"
              "5|value|REAL|0||0\n"
              "6|scale|INTEGER|0||0\n"
              "7|fs|INTEGER|0||0\n"
              "8|deviceId|INTEGER|0||0\n"
              "9|sent|BOOLEAN|0|0|0\n");
    EXPECT_EQ(Sqlite(file, "SELECT * FROM measurement_log;"), "010101v01|2024-05-01 10:05:00|0101|01|v01|1001.0|2|1|1|0\n");
}

// A cached row keeps its texts compactly (the id parts cut from the
// commonId, one time text per summary time): every column still reaches
// the file as it was given, also for id parts of unusual lengths, texts
// past the short-string size and the extremes of the numbers; the backup
// writes the same rows.
TEST_F(SummaryDatabaseTest, EveryColumnOfACachedRowReachesTheFileAsGiven) {
    struct Case {
        const char* time;
        std::string physical;
        std::string branch;
        std::string value_id;
        double value;
        std::int32_t scale;
        std::int32_t fs;
        std::int32_t device;
        const char* written;  // value|scale|fs|deviceId as sqlite3 prints them
    };
    const std::vector<Case> cases = {
        {"2024-05-01 10:05:00", "0101", "01", "111201", 1234.5, 2, 3, 7, "1234.5|2|3|7"},
        {"2024-05-01 10:05:00", "0102", "00", "311001", -12.345678, -1, 0, 0, "-12.345678|-1|0|0"},
        {"2024-05-01 10:05:00", "", "12", "abc", 0.0, 0, 0, -1, "0.0|0|0|-1"},
        {"2024-05-01 10:06:00", "1", "2abc", "", 5e12, INT32_MAX, INT32_MIN, INT32_MAX,
         "5000000000000.0|2147483647|-2147483648|2147483647"},
        {"2024-05-01 10:06:00", "0103", "01", std::string(32, 'v'), 1e-6, 15, 1, 124, "1.0e-06|15|1|124"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Db()->AddCacheLogDat(*At(c.time), c.physical, c.branch, c.value, c.value_id, c.scale, c.fs,
                                         c.device));
    }
    const auto rows = Db()->CachedRows();
    ASSERT_EQ(rows.size(), cases.size());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const MeasurementLogDataInfo info = rows[i].ToInfo();
        EXPECT_EQ(info.commonId, c.physical + c.branch + c.value_id) << i;
        EXPECT_EQ(info.time, c.time) << i;
        EXPECT_EQ(info.physicalId, c.physical) << i;
        EXPECT_EQ(info.branchNo, c.branch) << i;
        EXPECT_EQ(info.valueId, c.value_id) << i;
        EXPECT_EQ(info.value, c.value) << i;
        EXPECT_EQ(info.scale, c.scale) << i;
        EXPECT_EQ(info.fs, c.fs) << i;
        EXPECT_EQ(info.deviceId, c.device) << i;
        EXPECT_EQ(info.sent, 0) << i;
        lines.push_back(c.physical + c.branch + c.value_id + "|" + c.time + "|" + c.physical + "|" + c.branch + "|" +
                        c.value_id + "|" + c.written + "|0\n");
    }
    // Written in the order of the table's key.
    std::sort(lines.begin(), lines.end());
    std::string expected;
    for (const std::string& line : lines) expected += line;
    const std::string select = "SELECT * FROM measurement_log ORDER BY rowid;";
    ASSERT_TRUE(Backup()->WriteCacheLogDat(At("2024-05-01 10:06:00")));
    EXPECT_EQ(Sqlite(FlashFile(DayName("20240501")), select), expected);
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:06:00")));
    EXPECT_EQ(Sqlite(CardFile(DayName("20240501")), select), expected);
    EXPECT_EQ(Db()->CachedRowCount(), 0u);
    // An id part past 16 bits is refused and caches nothing.
    EXPECT_THROW(Db()->AddCacheLogDat(*At("2024-05-01 10:07:00"), std::string(70000, '0'), "01", 0, "v", 0, 0, 0),
                 std::length_error);
    EXPECT_EQ(Db()->CachedRowCount(), 0u);
}

// When a cycle's rows reach the file: only once the write interval has
// passed since the last write, when forced, or when a cycle starts on a new
// UTC date (then into the previous date's file).
TEST_F(SummaryDatabaseTest, RowsReachTheFileOnlyAtTheIntervalByForceOrAtADateChange) {
    struct Case {
        const char* name;
        const char* interval;  // SummaryDBWriteInterval
        int minutes;           // clock moved after the database was made
        bool force;
        const char* next_cycle;  // a later cycle's start, or ""
        int rows_in_file;
    };
    const Case cases[] = {
        {"before the interval", "5", 4, false, "", 0},
        {"at the interval", "5", 5, false, "", 3},
        {"a longer interval", "10", 9, false, "", 0},
        {"forced", "5", 0, true, "", 3},
        {"the next cycle on the same date", "5", 1, false, "2024-05-01 23:55:00", 0},
        {"the next cycle on a new date", "5", 1, false, "2024-05-02 00:00:00", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LogEverything();
        LoggerSettingXmlManager::GetInstance()->SetValue("SummaryDBWriteInterval", c.interval);
        SetClock("2024-05-01 10:00:00");
        Db();
        AdvanceMinutes(c.minutes);
        LogCapture capture;
        Cycle("2024-05-01 10:05:00", 1, 3, c.force);
        if (c.next_cycle[0] != '\0') Db()->StartSumm(At(c.next_cycle));
        const std::string log = capture.Finish();

        const std::string file = CardFile(DayName("20240501"));
        EXPECT_EQ(FileUtil::Exists(file) ? CountRows(file) : 0, c.rows_in_file);
        EXPECT_EQ(Db()->CachedRowCount(), c.rows_in_file == 0 ? 3u : 0u);
        EXPECT_EQ(LogCapture::Count(log, "[I] SummDB WriteCacheLogDat write success."), c.rows_in_file == 0 ? 0u : 1u)
            << log;
        if (c.rows_in_file == 0) {
            EXPECT_EQ(LogCapture::Count(log, "[D] SummDB EndSumm skip write log. "), 1u) << log;
        }
    }
}

// After a write the interval counts from the summary time it was given.
TEST_F(SummaryDatabaseTest, TheIntervalCountsFromTheLastWrite) {
    AdvanceMinutes(5);
    Cycle("2024-05-01 10:05:00", 1, 1);
    EXPECT_EQ(*Db()->GetLastWriteTime(), *At("2024-05-01 10:05:00"));
    AdvanceMinutes(4);  // 10:09
    Cycle("2024-05-01 10:10:00", 1, 1);
    EXPECT_EQ(Db()->CachedRowCount(), 1u);
    AdvanceMinutes(1);  // 10:10
    Cycle("2024-05-01 10:10:00", 1, 1);
    EXPECT_EQ(Db()->CachedRowCount(), 0u);
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))), 2);
}

TEST_F(SummaryDatabaseTest, TheSameKeyReplacesTheRow) {
    AddRows("2024-05-01 10:05:00", 1, 2, 0.5);
    AddRows("2024-05-01 10:05:00", 1, 1, 7.25);  // v01 once more, in the same write
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    AddRows("2024-05-01 10:05:00", 1, 2, 0.1234567);  // both once more, in a later write
    AddRows("2024-05-01 10:10:00", 1, 1);
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:10:00")));
    EXPECT_EQ(Sqlite(CardFile(DayName("20240501")), "SELECT commonId, time, value FROM measurement_log ORDER BY 2, 1;"),
              "010101v01|2024-05-01 10:05:00|1001.123457\n"
              "010101v02|2024-05-01 10:05:00|1002.123457\n"
              "010101v01|2024-05-01 10:10:00|1001.0\n");
}

// Rows cached across a date, written together, each go into their date's
// file; the empty cache writes the last write's date file all the same.
TEST_F(SummaryDatabaseTest, EachRowGoesIntoTheFileOfItsOwnDate) {
    AddRows("2024-05-01 23:55:00", 1, 2);
    AddRows("2024-05-02 00:00:00", 1, 1);
    AddRows("2024-05-03 00:05:00", 2, 1);
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-03 00:05:00")));
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))), 2);
    EXPECT_EQ(CountRows(CardFile(DayName("20240502"))), 1);
    EXPECT_EQ(CountRows(CardFile(DayName("20240503"))), 2);

    LogCapture capture;
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-04 00:00:00")));
    EXPECT_EQ(LogCapture::Count(capture.Finish(), "[I] SummDB WriteCacheLogDat write success."), 1u);
    EXPECT_FALSE(FileUtil::Exists(CardFile(DayName("20240504"))));
    EXPECT_EQ(*Db()->GetLastWriteTime(), *At("2024-05-04 00:00:00"));
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-04 00:05:00")));
    EXPECT_EQ(CountRows(CardFile(DayName("20240504"))), 0);
}

// A restart asks whether its first boundary was summarised already: a
// written row of that time says so, a cached one, another time or a date
// without a file does not.
TEST_F(SummaryDatabaseTest, ARowOfATimeIsFoundInItsDayFileOnly) {
    AddRows("2024-05-01 10:05:00", 2, 3);
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    AddRows("2024-05-01 10:10:00", 1, 1);
    struct Case {
        const char* time;
        bool found;
    };
    for (const Case& c : {Case{"2024-05-01 10:05:00", true}, Case{"2024-05-01 10:10:00", false},
                          Case{"2024-05-01 10:00:00", false}, Case{"2024-05-02 10:05:00", false}}) {
        EXPECT_EQ(Db()->HasSummaryRowAt(*At(c.time)), c.found) << c.time;
    }
}

// A day file that fails moves its date to the next numbered file; the rows
// stay cached and the next write puts them there. The other dates go on.
TEST_F(SummaryDatabaseTest, AFailingFileSwitchesToTheNumberedFileWhereTheCachedRowsLand) {
    struct Case {
        const char* name;
        std::function<void()> spoil;  // makes the file of 2024-05-01 fail
        const char* lands_in;
        const char* error_line;
    };
    const Case cases[] = {
        {"a file that is no database",
         [] { WriteFile(CardFile(DayName("20240501")), std::string(2048, 'z')); }, "measurement_log_20240501_1.db",
         "[E] SummDB Init DBFl err. [Corrupt image: file is not a database"},
        {"a numbered file that is no database",
         [] {
             Sqlite(CardFile(DayName("20240501")), "CREATE TABLE t(x);");
             WriteFile(CardFile("measurement_log_20240501_4.db"), std::string(2048, 'z'));
         },
         "measurement_log_20240501_5.db", "[E] SummDB Init DBFl err. [Corrupt image: file is not a database"},
        {"a table that takes no row",
         [] {
             Sqlite(CardFile(DayName("20240501")),
                    "CREATE TABLE measurement_log (commonId, time, physicalId, branchNo, valueId, value, scale, fs, "
                    "deviceId, sent, CHECK (value < 0));");
         },
         "measurement_log_20240501_1.db", "[E] SummDB WriteCacheLogDat write DB err. [Constraint violation"},
        {"a table of another layout",
         [] { Sqlite(CardFile(DayName("20240501")), "CREATE TABLE measurement_log (commonId, time, value);"); },
         "measurement_log_20240501_1.db",
         "[E] SummDB WriteCacheLogDat write DB err. [Invalid SQL statement: table measurement_log has no column named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LogEverything();
        SetClock("2024-05-01 10:00:00");
        c.spoil();
        AddRows("2024-05-01 10:05:00", 2, 2);
        AddRows("2024-05-02 00:00:00", 1, 1);
        LogCapture capture;
        EXPECT_FALSE(Db()->WriteCacheLogDat(At("2024-05-02 00:00:00")));
        // The rows of the failing date stay; the other date's went.
        EXPECT_EQ(Db()->CachedRowCount(), 4u);
        EXPECT_EQ(Backup()->CachedRowCount(), 4u);
        EXPECT_EQ(CountRows(CardFile(DayName("20240502"))), 1);
        EXPECT_EQ(*Db()->GetLastWriteTime(), *At("2024-05-01 10:00:00"));
        EXPECT_EQ(Db()->GetDataBaseFilePath(*At("2024-05-01 12:00:00")), CardFile(c.lands_in));

        EXPECT_TRUE(Db()->WriteCacheLogDat(At("2024-05-02 00:00:00")));
        const std::string log = capture.Finish();
        EXPECT_EQ(Db()->CachedRowCount(), 0u);
        EXPECT_EQ(Backup()->CachedRowCount(), 0u);
        EXPECT_EQ(CountRows(CardFile(c.lands_in)), 4);
        EXPECT_EQ(LogCapture::Count(log, c.error_line), 1u) << log;
        EXPECT_EQ(LogCapture::Count(log, "[D] SummDB CreateDtNumFilePath chg file path. ["), 1u) << log;
        EXPECT_TRUE(faults_.Reported(SystemFault::kDatabase)) << log;
    }
}

// A write whose statement changes no row is rolled back and tried again
// later in the same file: nothing failed in the file itself.
TEST_F(SummaryDatabaseTest, AWriteThatChangesNoRowKeepsTheRowsAndTheFile) {
    Sqlite(CardFile(DayName("20240501")),
           "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), branchNo "
           "VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, sent BOOLEAN "
           "DEFAULT 0, PRIMARY KEY (commonId, time)); INSERT INTO measurement_log (commonId, time) VALUES ('kept', "
           "'2024-05-01 09:00:00'); CREATE TRIGGER quiet BEFORE INSERT ON measurement_log WHEN NEW.valueId = 'v02' "
           "BEGIN SELECT RAISE(IGNORE); END;");
    AddRows("2024-05-01 10:05:00", 1, 3);
    LogCapture capture;
    EXPECT_FALSE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] SummDB WriteCacheLogDat write DB err. "), 1u) << log;
    EXPECT_FALSE(faults_.Reported(SystemFault::kDatabase)) << log;
    EXPECT_EQ(Db()->CachedRowCount(), 3u);
    EXPECT_EQ(Sqlite(CardFile(DayName("20240501")), "SELECT commonId FROM measurement_log;"), "kept\n");
    EXPECT_EQ(Db()->GetDataBaseFilePath(*At("2024-05-01 10:05:00")), CardFile(DayName("20240501")));
}

// A file another program holds locked fails its write too.
TEST_F(SummaryDatabaseTest, ALockedFileSwitchesToTheNumberedFile) {
    DatabaseSession::SetTimeoutForTest(1);
    AddRows("2024-05-01 10:05:00", 1, 1);
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    AddRows("2024-05-01 10:10:00", 1, 2);
    {
        Poco::Data::Session other("SQLite", CardFile(DayName("20240501")));
        other << "BEGIN EXCLUSIVE", Poco::Data::Keywords::now;
        LogCapture capture;
        EXPECT_FALSE(Db()->WriteCacheLogDat(At("2024-05-01 10:10:00")));
        const std::string log = capture.Finish();
        EXPECT_EQ(LogCapture::Count(log, "database is locked"), 1u) << log;
        other << "ROLLBACK", Poco::Data::Keywords::now;
    }
    EXPECT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:10:00")));
    EXPECT_EQ(CountRows(CardFile("measurement_log_20240501_1.db")), 2);
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))), 1);
}

// The file numbered 9 is the last: when it fails the rows stay cached and
// no tenth file is made.
TEST_F(SummaryDatabaseTest, TheNinthNumberedFileIsTheLimit) {
    for (int n = 1; n <= 8; ++n) WriteFile(CardFile("measurement_log_20240501_" + std::to_string(n) + ".db"), "");
    WriteFile(CardFile("measurement_log_20240501_9.db"), std::string(2048, 'z'));
    AddRows("2024-05-01 10:05:00", 1, 2);
    LogCapture capture;
    EXPECT_FALSE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    EXPECT_FALSE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] SummDB CreateDtNumFilePath err.[0] num[10]"), 2u) << log;
    EXPECT_EQ(Db()->CachedRowCount(), 2u);
    EXPECT_EQ(Db()->GetDataBaseFilePath(*At("2024-05-01 00:00:00")), CardFile("measurement_log_20240501_9.db"));
    EXPECT_FALSE(FileUtil::Exists(CardFile("measurement_log_20240501_10.db")));
}

TEST_F(SummaryDatabaseTest, WritesSwitchedOffKeepTheCache) {
    AddRows("2024-05-01 10:05:00", 1, 2);
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    LogCapture capture;
    EXPECT_FALSE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    Db()->EndSumm(At("2024-05-01 10:05:00"), true);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[V] SummDB " + CardFile(DayName("20240501")) + " write disable"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E]"), 0u) << log;
    EXPECT_EQ(Db()->CachedRowCount(), 2u);
    EXPECT_FALSE(FileUtil::Exists(CardFile(DayName("20240501"))));

    FileUtil::GetInstance()->SetDbWriteEnable(true);
    EXPECT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))), 2);
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

TEST_F(SummaryDatabaseTest, OneRowOutsideTheCache) {
    auto row = std::make_shared<MeasurementLogDataInfo>();
    row->commonId = "010101v01";
    row->time = "2024-05-01 10:05:00";
    row->value = 2.5;
    row->sent = 1;
    EXPECT_TRUE(Db()->InsertSummDat(*At("2024-05-01 10:05:00"), row));
    EXPECT_EQ(Sqlite(CardFile(DayName("20240501")), "SELECT commonId, value, sent FROM measurement_log;"),
              "010101v01|2.5|1\n");
    EXPECT_FALSE(Db()->InsertSummDat(*At("2024-05-01 10:05:00"), nullptr));
}

// ---- Paths ----

TEST_F(SummaryDatabaseTest, TheFileInUseIsTheNewestOfItsDate) {
    struct Case {
        std::vector<std::string> names;
        const char* in_use;
        const char* next;
    };
    const Case cases[] = {
        {{}, "measurement_log_20240501.db", "measurement_log_20240501_1.db"},
        {{"measurement_log_20240501.db"}, "measurement_log_20240501.db", "measurement_log_20240501_1.db"},
        {{"measurement_log_20240501.db", "measurement_log_20240501_1.db", "measurement_log_20240501_3.db",
          "measurement_log_20240501_3.db-journal", "measurement_log_20240502_5.db"},
         "measurement_log_20240501_3.db", "measurement_log_20240501_4.db"},
        {{"measurement_log_20240501_8.db"}, "measurement_log_20240501_8.db", "measurement_log_20240501_9.db"},
        {{"measurement_log_20240501_9.db"}, "measurement_log_20240501_9.db", "measurement_log_20240501_9.db"},
    };
    for (const Case& c : cases) {
        TestRoot root;
        for (const std::string& name : c.names) WriteFile(CardFile(name), "");
        SCOPED_TRACE(c.in_use);
        EXPECT_EQ(Db()->GetDataBaseFilePath(*At("2024-05-01 23:59:59")), CardFile(c.in_use));
        EXPECT_EQ(Db()->CreateDtNumFilePath(*At("2024-05-01 00:00:00")), CardFile(c.next));
    }
    // A path that is no plain day file name stays as it is.
    EXPECT_EQ(Db()->GetNewestDtNumFilePath("/x/measurement_log_20240501_1.db"), "/x/measurement_log_20240501_1.db");

    SummaryDatabaseBase::PathList list;
    Db()->GetDataBaseFilePathList(*At("2024-05-01 23:00:00"), *At("2024-05-02 01:00:00"), list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list[1], CardFile(DayName("20240502")));
    Db()->GetDataBaseFilePathList(*At("2024-05-02 00:00:00"), *At("2024-05-01 23:59:59"), list);
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(SummaryDatabaseTest, AFailingFileNameMovesItsDateOn) {
    LogCapture capture;
    EXPECT_TRUE(Db()->CreateDataNumberDatabase(CardFile(DayName("20240501"))));
    EXPECT_TRUE(FileUtil::Exists(CardFile("measurement_log_20240501_1.db")));
    // Whichever file of the date failed, the file in use moves on.
    EXPECT_TRUE(Db()->CreateDataNumberDatabase(CardFile(DayName("20240501"))));
    EXPECT_TRUE(FileUtil::Exists(CardFile("measurement_log_20240501_2.db")));
    EXPECT_FALSE(Db()->CreateDataNumberDatabase(CardFile("status_log_20240501.db")));
    EXPECT_FALSE(Db()->CreateDataNumberDatabase(CardFile("measurement_log_20241341.db")));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] SummDB CreateDataNumberDatabase not mutch err. [status_log_20240501.db]"), 1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SummDB CreateDataNumberDatabase conv time err. [20241341]"), 1u) << log;
}

// ---- A full card ----

// A small card of its own mounted over the summary folder; needs the right
// to mount (the test is skipped without it).
class SmallCard {
public:
    SmallCard(std::string folder, const char* size) : folder_(std::move(folder)) {
        const std::string options = std::string("size=") + size;
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        error_ = errno;
    }
    ~SmallCard() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    int Error() const { return error_; }
    // Fills the card to its last byte with a file that is no day file.
    void Fill() {
        std::FILE* file = std::fopen((folder_ + "/filler" + std::to_string(fillers_++)).c_str(), "wb");
        if (file == nullptr) return;
        const std::string block(512, 'f');
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
        }
        std::fclose(file);
    }
    void Empty() {
        for (int i = 0; i < fillers_; ++i) std::remove((folder_ + "/filler" + std::to_string(i)).c_str());
    }

private:
    std::string folder_;
    bool mounted_ = false;
    int error_ = 0;
    int fillers_ = 0;
};

// Room enough, whatever the card says: only a failed write makes room.
class PlentyOfRoom : public FreeSpaceProbe {
public:
    std::uint64_t FreeBytes(const std::string&) override { return 1ULL << 40; }
};

// A full card moves no date to a numbered file: the oldest day file goes to
// make room (logged with its unsent rows) and the write is tried again; with
// nothing old left the rows wait in the cache, and are written once there is
// room.
TEST_F(SummaryDatabaseTest, AFullCardMakesRoomInsteadOfNumberedFiles) {
    Db()->CloseDataBaseFile();
    SmallCard card(CardFolder(), "1m");
    if (!card.Mounted()) GTEST_SKIP() << "no tmpfs mount here (errno " << card.Error() << ")";
    Db()->SetFreeSpaceProbe(std::make_shared<PlentyOfRoom>());
    AddRows("2024-04-20 10:00:00", 40, 50);
    AddRows("2024-04-21 10:00:00", 40, 50);
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-04-21 10:00:00")));
    Sqlite(CardFile(DayName("20240420")), "UPDATE measurement_log SET sent = 1;");
    card.Fill();

    LogCapture capture;
    AddRows("2024-05-01 10:05:00", 20, 20);
    EXPECT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:05:00")));
    EXPECT_FALSE(FileUtil::Exists(CardFile(DayName("20240420"))));
    EXPECT_TRUE(FileUtil::Exists(CardFile(DayName("20240421"))));

    card.Fill();
    AddRows("2024-05-01 10:10:00", 20, 20);
    EXPECT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:10:00")));
    EXPECT_FALSE(FileUtil::Exists(CardFile(DayName("20240421"))));

    card.Fill();
    AddRows("2024-05-01 10:15:00", 20, 20);
    EXPECT_FALSE(Db()->WriteCacheLogDat(At("2024-05-01 10:15:00")));
    EXPECT_EQ(Db()->CachedRowCount(), 400u);
    card.Empty();
    EXPECT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:15:00")));
    const std::string log = capture.Finish();

    EXPECT_EQ(Names(CardFolder()), (std::vector<std::string>{DayName("20240501")}));
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))), 1200);
    EXPECT_EQ(Sqlite(CardFile(DayName("20240501")), "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(LogCapture::Count(log, "[W] SummDB Del DB for space [" + CardFile(DayName("20240420")) +
                                         "] unsent rows [0]"),
              1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] SummDB Del DB for space [" + CardFile(DayName("20240421")) +
                                         "] unsent rows [2000]"),
              1u)
        << log;
    EXPECT_GE(LogCapture::Count(log, "[W] SummDB DB space short, no old file to delete."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "CreateDtNumFilePath chg file path"), 0u) << log;
}

// ---- Expiry ----

TEST_F(SummaryDatabaseTest, DayFilesExpireAtStartUpAndAtEachNewDate) {
    const std::vector<std::string> names = {"measurement_log_20240131.db", "measurement_log_20240131_2.db",
                                            "measurement_log_20240201.db", "measurement_log_20240202.db",
                                            "measurement_log_notadate.db", "measurement_log_20240501.db"};
    for (const std::string& name : names) WriteFile(CardFile(name), "");
    LogCapture capture;
    // Start-up on 1 May: the files of 1 February and before go.
    Db()->DeleteOldDataBaseFile();
    EXPECT_EQ(Names(CardFolder()), (std::vector<std::string>{"measurement_log_20240202.db",
                                                             "measurement_log_20240501.db",
                                                             "measurement_log_notadate.db"}));

    // Nothing was sent: today is the reference (a file dated after it does
    // not move it).
    WriteFile(CardFile("measurement_log_20240503.db"), "");
    // The summary cycle reaches 2 May: the file of 2 February goes.
    SetClock("2024-05-02 00:00:30");
    Db()->StartSumm(At("2024-05-02 00:00:00"));
    EXPECT_FALSE(FileUtil::Exists(CardFile("measurement_log_20240202.db")));
    // Later cycles of the same date expire nothing more.
    WriteFile(CardFile("measurement_log_20240203_1.db"), "");
    SetClock("2024-05-03 00:00:30");
    Db()->StartSumm(At("2024-05-02 00:05:00"));
    EXPECT_TRUE(FileUtil::Exists(CardFile("measurement_log_20240203_1.db")));
    Db()->StartSumm(At("2024-05-03 00:00:00"));
    EXPECT_FALSE(FileUtil::Exists(CardFile("measurement_log_20240203_1.db")));
    EXPECT_TRUE(FileUtil::Exists(CardFile("measurement_log_notadate.db")));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[D] SummDB Del DB [" + CardFolder() + "/measurement_log_20240131_2.db]"), 1u)
        << log;
}

// A file past the retention stays while it holds unsent rows, whatever the
// clock says, and goes at the first expiry after they were sent. Age is
// judged against the newest date holding sent rows (today's here).
TEST_F(SummaryDatabaseTest, AnOldFileGoesOnlyOnceItsRowsAreSent) {
    AddRows("2024-01-31 10:00:00", 1, 2);
    ASSERT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:00:00")));
    Cycle("2024-05-01 10:05:00", 4, 5, true);
    const std::string old_file = CardFile(DayName("20240131"));
    const std::string today = CardFile(DayName("20240501"));
    Sqlite(today, "UPDATE measurement_log SET sent = 1 WHERE physicalId = '0101';");

    LogCapture capture;
    // A new date under a clock a year ahead, then back.
    SetClock("2025-05-01 00:00:30");
    Db()->StartSumm(At("2025-05-01 00:00:00"));
    Cycle("2025-05-01 00:05:00", 1, 1, true);
    SetClock("2024-05-02 00:00:30");
    Db()->StartSumm(At("2024-05-02 00:00:00"));
    EXPECT_EQ(CountRows(old_file, "sent = 0"), 2);
    EXPECT_EQ(CountRows(today, "sent = 0"), 15);
    EXPECT_TRUE(FileUtil::Exists(CardFile(DayName("20250501"))));

    Sqlite(old_file, "UPDATE measurement_log SET sent = 1;");
    Db()->StartSumm(At("2024-05-03 00:00:00"));
    const std::string log = capture.Finish();
    EXPECT_FALSE(FileUtil::Exists(old_file));
    EXPECT_TRUE(FileUtil::Exists(today));
    EXPECT_EQ(LogCapture::Count(log, "[D] SummDB Del DB [" + old_file + "]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "Del DB ["), 1u) << log;
}

}  // namespace
}  // namespace orvf
