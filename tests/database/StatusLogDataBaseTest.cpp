// The status log on real SQLite day files under a temporary root: the table
// as the sqlite3 program sees it, inserts, the range reads, the sent marks,
// the power-outage query, the expiry, the write switch and the files that
// cannot be written.

#include "database/StatusLogDataBase.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <Poco/Data/Session.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/ProcessRunner.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "message/ErrorRecordElement.h"

namespace orvf {
namespace {

using Rows = std::vector<StatusLogData>;

// Drives the `StatusLogDataBase` singleton with rows at fixed times and checks the outcome through
// its own reads, through the sqlite3 program, or through captured log lines. The fixture supplies
// the temporary root and a fault recorder, and its helpers turn text times into `TimeStamp`
// objects for the inserts and the range reads. A typical test inserts rows, reads the unsent ones,
// marks some as sent and reads again to see what is left. Tests that change the clock, the write
// switch or the lock timeout share that state with the code they call, so the order of those steps
// matters. The last tests make a day file unusable, by wrong content, a lock or a full medium, and
// look for the error line.
std::unique_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }

// What the sqlite3 program prints for the statement on the file.
std::string Sqlite(const std::string& path, const std::string& sql) {
    // Path and statement go as separate arguments, so quotes inside the SQL reach sqlite3 as
    // written.
    const ProcessResult result = ProcessRunner::GetInstance()->Run({"/usr/bin/sqlite3", path, sql}, true);
    EXPECT_TRUE(result.started);
    // `EXPECT_EQ` is needed here because the fatal `ASSERT_` forms of GoogleTest return without a
    // value and do not compile in a function that returns a string. After a failure the output is
    // still returned and compared by the caller.
    EXPECT_EQ(result.exit_status, 0) << sql;
    return result.output;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own root and fault
// recorder.
class StatusLogDataBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before each test body because some tests count `[D]` lines in the captured log.
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        // No board serial and no logger id: a system error of these tests
        // writes no row of its own.
    }
    // The expiry and archive tests set the clock to a fixed time. Without the reset that time
    // would carry over into later tests of the same process.
    void TearDown() override { Clock::Reset(); }

    static StatusLogDataBase* Log() { return StatusLogDataBase::GetInstance(); }
    static std::string Folder() { return FileUtil::GetInstance()->GetStatusLogDbDirPath(); }
    // The date is given as eight digits: `FileOf("20240501")` ends in `/status_log_20240501.db`.
    static std::string FileOf(const std::string& date) { return Folder() + "/status_log_" + date + ".db"; }

    // Code, detail, name and number may be left off from the right; a test that wants a detail but
    // no code has to pass "" for the code.
    static bool Insert(const std::string& time, const std::string& level, const std::string& id,
                       const std::string& code = "", const std::string& detail = "", const std::string& name = "",
                       const std::string& number = "") {
        // The temporary returned by `At` lives until the end of this full expression, so the raw
        // pointer stays valid for the whole call.
        return Log()->InsertStatusLog(At(time).get(), level, id, code, detail, name, number);
    }

    // Both ends of the range are inclusive, so passing the same time twice reads the rows of that
    // one second. The rows are copied out of their shared pointers, so a later change in the
    // database does not show in the returned list.
    static Rows Unsent(const std::string& from, const std::string& to) {
        StatusLogDataBase::RowList list;
        // The results of `At` are dereferenced unchecked: both texts have to be valid date-times.
        Log()->GetUnsentDataFromDateList(*At(from), *At(to), list);
        Rows rows;
        for (const auto& row : list) rows.push_back(*row);
        return rows;
    }

    // Declared first, so the root is built before the fault recorder and destroyed after it.
    TestRoot root_;
    FaultRecorder faults_;
};

// The table of every day file, as an outside tool reads it.
TEST_F(StatusLogDataBaseTest, TheTableAsSqliteShowsIt) {
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "1", "0102", "E001", "", "PCS1", "1"));
    // Each line of `table_info` reads position, name, type, not-null flag, default and primary-key
    // position. `sent` has the default 0, and no column is a key or not-null, so the table itself
    // accepts rows with equal content.
    EXPECT_EQ(Sqlite(FileOf("20240501"), "PRAGMA table_info(status_log);"),
              "0|time|VARCHAR(19)|0||0\n"
              "1|errorLevel|VARCHAR(1)|0||0\n"
              "2|physicalId|VARCHAR(4)|0||0\n"
              "3|errorCode|VARCHAR(8)|0||0\n"
              "4|errorDetail|VARCHAR(255)|0||0\n"
              "5|sent|BOOLEAN|0|0|0\n"
              "6|deviceName|VARCHAR(64)|0||0\n"
              "7|deviceNumber|VARCHAR(64)|0||0\n");
    // The detail was given as "" and is stored as NULL, hence the 1 in the fifth place of the
    // expected line.
    EXPECT_EQ(Sqlite(FileOf("20240501"),
                     "SELECT time, errorLevel, physicalId, errorCode, errorDetail IS NULL, sent, deviceName, "
                     "deviceNumber FROM status_log;"),
              "2024-05-01 10:00:00|1|0102|E001|1|0|PCS1|1\n");
}

TEST_F(StatusLogDataBaseTest, EachRowGoesToTheFileOfItsUtcDate) {
    // The two rows lie one second apart on either side of midnight, the closest pair that must
    // land in different files.
    ASSERT_TRUE(Insert("2024-05-01 23:59:59", "1", "0102", "E1"));
    ASSERT_TRUE(Insert("2024-05-02 00:00:00", "1", "0102", "E2"));
    EXPECT_EQ(Sqlite(FileOf("20240501"), "SELECT errorCode FROM status_log;"), "E1\n");
    EXPECT_EQ(Sqlite(FileOf("20240502"), "SELECT errorCode FROM status_log;"), "E2\n");

    // One range over both dates joins the two files, the earlier date first.
    const Rows rows = Unsent("2024-05-01 00:00:00", "2024-05-02 23:59:59");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].time, "2024-05-01 23:59:59");
    EXPECT_EQ(rows[1].time, "2024-05-02 00:00:00");
}

// The free texts are cut to their columns' sizes at the insert, whole
// characters, with "..." at the end; a text that fits is kept whole, and so
// is the code the row is marked sent by. The row cut is read and marked.
TEST_F(StatusLogDataBaseTest, LongTextsAreCutToTheirColumnsWithAMarker) {
    struct Case {
        std::string name;
        std::string detail;
        std::string device_name;
        std::string stored_detail;
        std::string stored_name;
    };
    // Exactly the size of the `errorDetail` column, the longest detail that is kept uncut.
    const std::string fits(255, 'd');
    const std::string euro = "\xE2\x82\xAC";  // one character, three bytes
    std::string euros;
    // 70 characters are 210 bytes. The cut text keeps 61 of them, and with the three dots that
    // makes 64 characters, so the limit counts characters and not bytes.
    for (int i = 0; i < 70; ++i) euros += euro;
    std::string euros_cut;
    for (int i = 0; i < 61; ++i) euros_cut += euro;
    // The marker counts towards the size. A detail of 256 characters becomes 252 plus "...", which
    // is 255; a name of 65 becomes 61 plus "...", which is 64.
    const std::vector<Case> cases = {
        {"fits", fits, std::string(64, 'n'), fits, std::string(64, 'n')},
        {"one over", fits + "e", std::string(65, 'n'), std::string(252, 'd') + "...", std::string(61, 'n') + "..."},
        {"huge", std::string(300000, 'x'), euros, std::string(252, 'x') + "...", euros_cut + "..."},
    };
    int second = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own second, so the reads below see just its row. The digit is
        // appended after a fixed 0, which leaves room for ten cases.
        const std::string time = "2024-05-01 10:00:0" + std::to_string(second++);
        // 22 characters in a column declared `VARCHAR(8)`: SQLite does not enforce the declared
        // length, and the code is expected back whole.
        const std::string code = "CODE-LONGER-THAN-EIGHT";
        ASSERT_TRUE(Insert(time, "1", "0102", code, c.detail, c.device_name, c.device_name));
        const Rows rows = Unsent(time, time);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].errorDetail, c.stored_detail);
        EXPECT_EQ(rows[0].deviceName, c.stored_name);
        EXPECT_EQ(rows[0].deviceNumber, c.stored_name);
        EXPECT_EQ(rows[0].errorCode, code);
        // The list to mark is built from the row as it was read, with its shortened texts. Marking
        // by the texts passed to the insert would be a different comparison.
        StatusLogDataBase::RowList marked = {std::make_shared<StatusLogData>(rows[0])};
        EXPECT_EQ(Log()->UdRecordsInSent(marked), 1u);
        EXPECT_TRUE(Unsent(time, time).empty());
    }
}

// Device names, codes and details come from settings and definitions: quotes
// and SQL in them are data.
TEST_F(StatusLogDataBaseTest, TextsAreStoredAsGiven) {
    const std::string name = "PCS '1'; DROP TABLE status_log; --";
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "R9", "09\"1", "c'd", "d\"e", name, "n'1"));
    // Getting the row back also shows that the `DROP TABLE` inside the device name was not
    // executed.
    const Rows rows = Log()->GetDatFromDateAndLogLevel(*At("2024-05-01 00:00:00"), *At("2024-05-01 23:59:59"), {"R9"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].errorLevel, "R9");
    EXPECT_EQ(rows[0].physicalId, "09\"1");
    EXPECT_EQ(rows[0].errorCode, "c'd");
    EXPECT_EQ(rows[0].errorDetail, "d\"e");
    EXPECT_EQ(rows[0].deviceName, name);
    EXPECT_EQ(rows[0].deviceNumber, "n'1");
    // Levels are compared as whole texts: "R" does not find the row of level "R9".
    EXPECT_TRUE(Log()->GetDatFromDateAndLogLevel(*At("2024-05-01 00:00:00"), *At("2024-05-01 23:59:59"), {"R"})
                    .empty());
}

TEST_F(StatusLogDataBaseTest, InsertNeedsTimeLevelAndId) {
    LogCapture capture;
    EXPECT_FALSE(Log()->InsertStatusLog(nullptr, "1", "0102", "", "", "", ""));
    EXPECT_FALSE(Insert("2024-05-01 10:00:00", "", "0102"));
    EXPECT_FALSE(Insert("2024-05-01 10:00:00", "1", ""));
    // A refused insert stops before the day file is created, so no empty file is left behind.
    EXPECT_FALSE(FileUtil::Exists(FileOf("20240501")));
    // The refusal is silent too: the return value is the one sign the caller gets.
    EXPECT_EQ(LogCapture::Count(capture.Finish(), "SLDatInf"), 0u);
}

TEST_F(StatusLogDataBaseTest, RowWithoutCodeIsMarkedWithAnEmptyCode) {
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "1", "0102"));
    Rows rows = Unsent("2024-05-01 00:00:00", "2024-05-01 23:59:59");
    ASSERT_EQ(rows.size(), 1u);
    // The column holds NULL, as the sqlite3 check below shows, but the read turns it into an empty
    // string.
    EXPECT_EQ(rows[0].errorCode, "");
    EXPECT_EQ(rows[0].deviceNumber, "");
    EXPECT_FALSE(rows[0].sent);
    EXPECT_EQ(Sqlite(FileOf("20240501"), "SELECT errorCode IS NULL, deviceName IS NULL FROM status_log;"), "1|1\n");

    // The code is part of the key: with another code the call reports false and the row stays
    // unsent.
    EXPECT_FALSE(Log()->UdErrRecordInSent(*At("2024-05-01 10:00:00"), "1", "0102", "E9"));
    // In SQL, NULL is not equal to '', so a plain comparison with the empty code would miss this
    // row. The empty code has to find a column that is NULL.
    EXPECT_TRUE(Log()->UdErrRecordInSent(*At("2024-05-01 10:00:00"), "1", "0102", ""));
    EXPECT_TRUE(Unsent("2024-05-01 00:00:00", "2024-05-01 23:59:59").empty());
    EXPECT_EQ(Sqlite(FileOf("20240501"), "SELECT sent FROM status_log;"), "1\n");
}

// Rows are marked by their whole content, so a row that came after the
// others were read is not marked with them, even in the same second.
TEST_F(StatusLogDataBaseTest, ExactlyTheRowsReadAreMarked) {
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "3", "2", "", "ON"));
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "1", "0102", "E1", "", "PCS1", "1"));
    StatusLogDataBase::RowList read;
    // The range already covers the second date, although its file does not exist yet when the rows
    // are read.
    Log()->GetUnsentDataFromDateList(*At("2024-05-01 00:00:00"), *At("2024-05-02 23:59:59"), read);
    ASSERT_EQ(read.size(), 2u);
    // Written while the rows read were with the server.
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "3", "2", "", "OFF"));
    // Differs from a row already read in the device number alone, so a match by time, level, id
    // and code would mark it by mistake.
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "1", "0102", "E1", "", "PCS1", "2"));
    // The same content on the next date; the time and the file keep it apart from the row that was
    // read.
    ASSERT_TRUE(Insert("2024-05-02 09:00:00", "1", "0102", "E1", "", "PCS1", "1"));

    // The return value is the number of rows marked: two, although five rows are now stored.
    EXPECT_EQ(Log()->UdRecordsInSent(read), 2u);
    const Rows left = Unsent("2024-05-01 00:00:00", "2024-05-02 23:59:59");
    ASSERT_EQ(left.size(), 3u);
    // This row and the next share 10:00:00, and the statement sorts by time alone; the test
    // expects them in the order they were inserted.
    EXPECT_EQ(left[0].errorDetail, "OFF");
    EXPECT_EQ(left[1].deviceNumber, "2");
    EXPECT_EQ(left[2].time, "2024-05-02 09:00:00");
    EXPECT_EQ(Log()->UdRecordsInSent({}), 0u);
}

// A text is read back exactly as it was stored: one holding a NUL byte or a
// control character is stored cleaned, so the row read matches itself when
// it is marked sent and is not sent again.
TEST_F(StatusLogDataBaseTest, TextsWithNulOrControlsReadBackAsStoredAndAreMarked) {
    // The UTF-8 form of U+FFFD, the replacement character that takes the place of each byte that
    // cannot be stored as text.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* label;
        std::string code;
        std::string detail;
        std::string name;
        std::string stored_code;
        std::string stored_detail;
        std::string stored_name;
    };
    // The explicit lengths keep the NUL inside the strings, which a plain literal conversion would
    // end at. "E1\0" and "2" are separate literals because \02 would be read as one octal escape.
    // The lone \xE9 starts a multi-byte sequence that never continues, so it is invalid UTF-8.
    const std::vector<Case> cases = {
        {"NUL in the code", std::string("E1\0" "2", 4), "d", "PCS1", "E1" + r + "2", "d", "PCS1"},
        {"NUL in the detail", "E1", std::string("x\0y", 3), "PCS1", "E1", "x" + r + "y", "PCS1"},
        {"control in the name", "E1", "", "PCS\x01", "E1", "", "PCS" + r},
        {"invalid UTF-8 in the name", "E1", "", "caf\xE9", "E1", "", "caf" + r},
        {"multi-byte kept", "E1", "\xE6\x97\xA5", "PCS1", "E1", "\xE6\x97\xA5", "PCS1"},
    };
    int second = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Seconds below ten are padded to two digits, so 7 gives 10:00:07 and the text keeps the
        // form of a date-time.
        const std::string time = "2024-05-01 10:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second);
        ++second;
        ASSERT_TRUE(Insert(time, "1", "0102", c.code, c.detail, c.name, "1"));
        StatusLogDataBase::RowList read;
        Log()->GetUnsentDataFromDateList(*At(time), *At(time), read);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]->errorCode, c.stored_code);
        EXPECT_EQ(read[0]->errorDetail, c.stored_detail);
        EXPECT_EQ(read[0]->deviceName, c.stored_name);
        // The list goes back exactly as it was read, so the match works on the cleaned texts. If
        // the stored text differed from the one read, the count would be 0 and the row would turn
        // up as unsent again.
        EXPECT_EQ(Log()->UdRecordsInSent(read), 1u);
        EXPECT_TRUE(Unsent(time, time).empty());
    }
    // Marked by its key, given as the caller had it.
    ASSERT_TRUE(Insert("2024-05-01 11:00:00", "1", "0102", std::string("E\0", 2)));
    // The stored code has U+FFFD where this argument still has its NUL, so the key finds the row
    // only if both are brought to the same form first.
    EXPECT_TRUE(Log()->UdErrRecordInSent(*At("2024-05-01 11:00:00"), "1", "0102", std::string("E\0", 2)));
    EXPECT_TRUE(Unsent("2024-05-01 11:00:00", "2024-05-01 11:00:00").empty());
}

// A row an older daemon stored with a NUL reads back cut at it; it is still
// marked by what was read, so it is not sent again.
TEST_F(StatusLogDataBaseTest, AnOldRowHoldingANulIsMarkedByWhatWasRead) {
    // This insert creates the day file and its table, which the INSERT run through sqlite3 needs.
    // The row also serves as the neighbour that must not be marked.
    ASSERT_TRUE(Insert("2024-05-01 09:00:00", "1", "0102", "E1"));
    // Goes around `InsertStatusLog`, whose cleaning would replace the NULs. `deviceNumber` is left
    // out and becomes NULL.
    Sqlite(FileOf("20240501"),
           "INSERT INTO status_log (time, errorLevel, physicalId, errorCode, errorDetail, sent, deviceName) VALUES "
           "('2024-05-01 10:00:00', '1', '01' || char(0) || '02', 'E' || char(0) || '9', 'x' || char(0), 0, "
           "'PCS' || char(0) || '1');");
    // SQLite's `length` of a text stops at the first NUL and would give 1. As a blob all bytes
    // count: E, NUL and 9 make 3, which confirms that the NUL really is in the file.
    ASSERT_EQ(Sqlite(FileOf("20240501"), "SELECT length(CAST(errorCode AS BLOB)) FROM status_log WHERE "
                                         "time = '2024-05-01 10:00:00';"),
              "3\n");
    StatusLogDataBase::RowList read;
    Log()->GetUnsentDataFromDateList(*At("2024-05-01 10:00:00"), *At("2024-05-01 10:00:00"), read);
    ASSERT_EQ(read.size(), 1u);
    // The stored E, NUL, 9 comes back as "E", so a plain comparison of the read code with the full
    // column would not match.
    EXPECT_EQ(read[0]->errorCode, "E");
    EXPECT_EQ(Log()->UdRecordsInSent(read), 1u);
    EXPECT_TRUE(Unsent("2024-05-01 10:00:00", "2024-05-01 10:00:00").empty());
    // The other row is left as it was.
    EXPECT_EQ(Unsent("2024-05-01 09:00:00", "2024-05-01 09:00:00").size(), 1u);
}

TEST_F(StatusLogDataBaseTest, LevelReadsKeepToTheirRange) {
    ASSERT_TRUE(Insert("2024-05-01 08:00:00", "1", "0101", "A"));
    ASSERT_TRUE(Insert("2024-05-01 09:00:00", "2", "0101", "B"));
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "R", "0101", "A"));
    ASSERT_TRUE(Insert("2024-05-01 18:00:00", "1", "0101", "C"));
    // The range starts on a date without a file and ends at noon. The 18:00 row fails on time and
    // the "R" row on level, though it has the same code as the first row.
    const Rows rows =
        Log()->GetDatFromDateAndLogLevel(*At("2024-04-30 00:00:00"), *At("2024-05-01 12:00:00"), {"1", "2"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].errorCode, "A");
    EXPECT_EQ(rows[1].errorCode, "B");
    // An empty list of levels selects nothing; it does not mean every level.
    EXPECT_TRUE(Log()->GetDatFromDateAndLogLevel(*At("2024-05-01 00:00:00"), *At("2024-05-01 23:59:59"), {}).empty());
    // A range that ends before it begins reads no file.
    EXPECT_TRUE(Unsent("2024-05-02 00:00:00", "2024-05-01 23:59:59").empty());
}

// Days without a file: the reads create none; the power-outage query and the
// range mark do, as the status log always has.
TEST_F(StatusLogDataBaseTest, MissingDaysAreCreatedOnlyByThePowerQueryAndTheRangeMark) {
    // Three kinds of read run over two dates before the folder is listed, so a file created by one
    // of them would show.
    Unsent("2024-05-01 00:00:00", "2024-05-02 12:00:00");
    Log()->GetDatFromDateAndLogLevel(*At("2024-05-01 00:00:00"), *At("2024-05-02 12:00:00"), {"1"});
    PVXMLElement::ElementList elements;
    Log()->GetUnsentDatFromDate(*At("2024-05-01 00:00:00"), *At("2024-05-02 12:00:00"), elements);
    EXPECT_TRUE(FileUtil::ListFiles(Folder()).empty());

    // The result is null because the new files hold no rows, yet both dates of the range now have
    // a file.
    EXPECT_EQ(Log()->GetLatestPowerOffStatusLog(*At("2024-05-01 00:00:00"), *At("2024-05-02 12:00:00")), nullptr);
    EXPECT_TRUE(FileUtil::Exists(FileOf("20240501")));
    EXPECT_TRUE(FileUtil::Exists(FileOf("20240502")));
    // Uses a third date, so that its file cannot come from the power-outage query above.
    Log()->UdErrRecordInSentByDate(*At("2024-05-03 00:00:00"), *At("2024-05-03 12:00:00"), false);
    EXPECT_TRUE(FileUtil::Exists(FileOf("20240503")));
}

TEST_F(StatusLogDataBaseTest, LatestPowerOutageRow) {
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "3", "0", "", "ON-DOWN"));
    ASSERT_TRUE(Insert("2024-05-02 10:05:00", "3", "0", "", "OFF-DOWN"));
    ASSERT_TRUE(Insert("2024-05-02 11:00:00", "3", "2", "", "ON"));
    ASSERT_TRUE(Insert("2024-05-02 11:30:00", "1", "0101", "", "ON-DOWN"));
    // The two later rows are decoys: one shares level "3" but has another id, the other has the
    // detail "ON-DOWN" but another level and id. Neither may hide the row of 10:05:00.
    const auto latest = Log()->GetLatestPowerOffStatusLog(*At("2024-05-01 00:00:00"), *At("2024-05-02 23:00:00"));
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->time, "2024-05-02 10:05:00");
    EXPECT_EQ(latest->errorDetail, "OFF-DOWN");
    // The end now lies five minutes before the outage row of the second date, so the search has to
    // go on to the file of the first.
    const auto earlier = Log()->GetLatestPowerOffStatusLog(*At("2024-05-01 00:00:00"), *At("2024-05-02 10:00:00"));
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(earlier->errorDetail, "ON-DOWN");
}

TEST_F(StatusLogDataBaseTest, RangeMarkTakesContactRowsOrTheOthers) {
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "3", "2", "", "ON"));
    ASSERT_TRUE(Insert("2024-05-01 10:01:00", "1", "0101", "E1"));
    ASSERT_TRUE(Insert("2024-05-01 10:02:00", "S", "0101", "7"));
    // With `true` the row of level "3" and id "2" is marked, and the rows of levels "1" and "S"
    // stay unsent.
    Log()->UdErrRecordInSentByDate(*At("2024-05-01 00:00:00"), *At("2024-05-01 23:59:59"), true);
    Rows left = Unsent("2024-05-01 00:00:00", "2024-05-01 23:59:59");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].errorLevel, "1");
    EXPECT_EQ(left[1].errorLevel, "S");

    // The first contact row is already marked, so a new one is needed to show that the call with
    // `false` leaves such rows alone.
    ASSERT_TRUE(Insert("2024-05-01 10:03:00", "3", "2", "", "OFF"));
    Log()->UdErrRecordInSentByDate(*At("2024-05-01 00:00:00"), *At("2024-05-01 23:59:59"), false);
    left = Unsent("2024-05-01 00:00:00", "2024-05-01 23:59:59");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].errorDetail, "OFF");
}

TEST_F(StatusLogDataBaseTest, UnsentRowsAsServerElements) {
    ASSERT_TRUE(Insert("2024-05-01 23:00:00", "1", "0102", "E1", "x", "PCS1", "1"));
    ASSERT_TRUE(Insert("2024-05-02 01:00:00", "S", "0102", "7"));
    ASSERT_TRUE(Insert("2024-05-02 02:00:00", "2", "0103", "E2"));
    // Marked before the read, so the third row must be missing from the elements although its time
    // lies in the range.
    ASSERT_TRUE(Log()->UdErrRecordInSent(*At("2024-05-02 02:00:00"), "2", "0103", "E2"));
    PVXMLElement::ElementList elements;
    Log()->GetUnsentDatFromDate(*At("2024-05-01 00:00:00"), *At("2024-05-02 23:59:59"), elements);
    ASSERT_EQ(elements.size(), 2u);
    // The element's text is the row's error code. The two rows come from different files and keep
    // their time order.
    EXPECT_EQ(elements[0]->Text(), "E1");
    EXPECT_EQ(elements[1]->Text(), "7");

    StatusLogData row;
    row.time = "2024-05-01 23:00:00";
    row.errorLevel = "1";
    row.physicalId = "0102";
    row.errorCode = "E1";
    row.errorDetail = "x";
    row.deviceName = "PCS1";
    row.deviceNumber = "1";
    // The printed form leaves out the `sent` flag, and the trailing `<br/>` is part of it.
    EXPECT_EQ(row.ToString(),
              "StatusLogData [time=2024-05-01 23:00:00, errorLevel=1, physicalId=0102, errorCode=E1, "
              "errorDetail=x, deviceName=PCS1, deviceNumber=1]<br/>");
    // A "T" between date and time is not the form the element expects; it ends in an exception and
    // not in an element with a wrong time.
    row.time = "2024-05-01T23:00:00";
    EXPECT_THROW(row.CreateErrorRecordElement(1), Poco::SyntaxException);
}

TEST_F(StatusLogDataBaseTest, UnsentReadLogsItsStatementPerFile) {
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "1", "0102", "E1"));
    LogCapture capture;
    // The range touches two dates but just the first has a file, so one statement is logged. Its
    // bound values follow in brackets, as the statement text itself holds placeholders.
    Unsent("2024-05-01 00:00:00", "2024-05-02 00:00:00");
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[D] SLDatInf GetUnsentDataFromDateList select:SELECT time, errorLevel, "
                                     "physicalId, errorCode, errorDetail, sent, deviceName, deviceNumber FROM "
                                     "status_log WHERE time >= ? AND time <= ? AND sent = 0 ORDER BY time ASC "
                                     "[2024-05-01 00:00:00] [2024-05-02 00:00:00]"),
              1u)
        << log;
}

TEST_F(StatusLogDataBaseTest, WithWritesSwitchedOffNothingHappens) {
    // Stored while writes are still on, so the calls below have a row they could change or return.
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "3", "0", "", "ON-DOWN"));
    LogCapture capture;
    // The switch belongs to the shared `FileUtil` instance and has to be turned on again before
    // the final read, which would otherwise come back empty as well.
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    EXPECT_FALSE(Insert("2024-05-01 10:01:00", "1", "0102", "E1"));
    EXPECT_FALSE(Log()->UdErrRecordInSent(*At("2024-05-01 10:00:00"), "3", "0", ""));
    Log()->UdErrRecordInSentByDate(*At("2024-05-01 00:00:00"), *At("2024-05-03 00:00:00"), true);
    EXPECT_TRUE(Unsent("2024-05-01 00:00:00", "2024-05-01 23:59:59").empty());
    EXPECT_EQ(Log()->GetLatestPowerOffStatusLog(*At("2024-05-01 00:00:00"), *At("2024-05-03 00:00:00")), nullptr);
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    const std::string log = capture.Finish();

    // The range calls reached as far as 3 May, and with writes on they create missing files. Here
    // the file from before the switch is still the only one.
    EXPECT_EQ(FileUtil::ListFiles(Folder()), std::vector<std::string>{"status_log_20240501.db"});
    EXPECT_EQ(Unsent("2024-05-01 00:00:00", "2024-05-01 23:59:59").size(), 1u);
    EXPECT_EQ(LogCapture::Count(log, "[E]"), 0u) << log;
    // Nine fits one line for each single-row call and one for each date of a range: insert 1, mark
    // 1, range mark 3, unsent read 1 and power-outage query 3.
    EXPECT_EQ(LogCapture::Count(log, " write disable"), 9u) << log;
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

TEST_F(StatusLogDataBaseTest, OldDayFilesExpire) {
    Clock::Set(At("2024-05-01 08:00:00")->GetTimestamp());
    // Seen from 1 May 2024, 1 February lies 90 days back and goes, while 2 February lies 89 days
    // back and stays. The journal of an older date goes as well. "abc" and month 13 give no date,
    // so those files are kept.
    const std::vector<std::string> names = {"status_log_20240201.db",   "status_log_20240202.db",
                                            "status_log_20240131.db-journal", "status_log_abc.db",
                                            "status_log_20241399.db",   "status_log_20240501.db"};
    // The files are all written now and hold no database, so their age can come from nothing but
    // their names.
    for (const std::string& name : names) root_.WriteFile(Folder() + "/" + name, "x");
    LogCapture capture;
    Log()->DeleteOldDataBaseFile();
    const std::string log = capture.Finish();
    std::vector<std::string> left = FileUtil::ListFiles(Folder());
    // Sorted so that the comparison does not depend on the order in which the folder is listed.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"status_log_20240202.db", "status_log_20240501.db",
                                              "status_log_20241399.db", "status_log_abc.db"}));
    EXPECT_EQ(LogCapture::Count(log, "[D] SLDatInf Del DB [" + Folder() + "/status_log_20240201.db]"), 1u) << log;
}

// The archive at start-up moves the files the status log names.
TEST_F(StatusLogDataBaseTest, OldLogsAreArchivedByTheirOwnNames) {
    Clock::Set(At("2024-05-01 08:00:00")->GetTimestamp());
    ASSERT_TRUE(Insert("2024-04-30 08:00:00", "1", "0102", "E1"));
    ASSERT_TRUE(Insert("2024-05-01 07:00:00", "1", "0102", "E1"));
    // Dated one day after the set clock: this file has to stay in the folder while those of the
    // day before and of the current date are moved.
    root_.WriteFile(FileOf("20240502"), "");
    EXPECT_TRUE(FileUtil::GetInstance()->MoveOldStatusLogs(Log()->GetCurrentDataBaseFilePath()));
    EXPECT_EQ(FileUtil::ListFiles(Folder()), std::vector<std::string>{"status_log_20240502.db"});
    EXPECT_TRUE(FileUtil::Exists(FileUtil::GetVarTmpDirPath() + "/status_log_20240430.db"));
    EXPECT_TRUE(FileUtil::Exists(FileUtil::GetVarTmpDirPath() + "/status_log_20240501.db"));
}

// ---- Files that cannot be written ----

TEST_F(StatusLogDataBaseTest, AFileThatIsNoDatabaseGivesAClearErrorLine) {
    // 2048 bytes without the header of an SQLite file, so SQLite refuses it once it reads the
    // content.
    root_.WriteFile(FileOf("20240501"), std::string(2048, 'z'));
    LogCapture capture;
    EXPECT_FALSE(Insert("2024-05-01 10:00:00", "1", "0102", "E1"));
    EXPECT_FALSE(Insert("2024-05-01 10:00:01", "1", "0102", "E1"));
    EXPECT_TRUE(Unsent("2024-05-01 00:00:00", "2024-05-01 23:59:59").empty());
    // The other days go on.
    EXPECT_TRUE(Insert("2024-05-02 10:00:00", "1", "0102", "E1"));
    const std::string log = capture.Finish();
    // Two inserts failed, yet the log holds one line for the set-up of the file and one for the
    // insert; the failed read adds a line of its own.
    EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf Init DBFl err. [Corrupt image: file is not a database"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf Insert DB err. [Corrupt image: file is not a database"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf GetUnsentDataFromDateList err. [Corrupt image"), 1u) << log;
    EXPECT_TRUE(faults_.Reported(SystemFault::kDatabase)) << log;
    EXPECT_EQ(Unsent("2024-05-02 00:00:00", "2024-05-02 23:59:59").size(), 1u);
}

TEST_F(StatusLogDataBaseTest, ALockedFileGivesAClearErrorLine) {
    // The lock is held for as long as the blocked insert runs, so waiting longer could not help; a
    // small timeout keeps the test short.
    DatabaseSession::SetTimeoutForTest(1);
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "1", "0102", "E1"));
    {
        // Another program holds the file.
        Poco::Data::Session other("SQLite", FileOf("20240501"));
        // `EXCLUSIVE` takes the lock at once. A plain `BEGIN` would wait for the first statement,
        // and the insert would still get through.
        other << "BEGIN EXCLUSIVE", Poco::Data::Keywords::now;
        LogCapture capture;
        EXPECT_FALSE(Insert("2024-05-01 10:00:01", "1", "0102", "E2"));
        const std::string log = capture.Finish();
        EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf Insert DB err. ["), 1u) << log;
        EXPECT_EQ(LogCapture::Count(log, "database is locked"), 1u) << log;
        other << "ROLLBACK", Poco::Data::Keywords::now;
    }
    // After the rollback the same instance writes again without being reset. Two rows remain, E1
    // and E3; the refused E2 is not added later.
    EXPECT_TRUE(Insert("2024-05-01 10:00:02", "1", "0102", "E3"));
    EXPECT_EQ(Unsent("2024-05-01 00:00:00", "2024-05-01 23:59:59").size(), 2u);
}

// A small medium of its own under the test root, filled to the last byte.
// Needs the right to mount; the test is skipped without it.
class FullMedium {
public:
    explicit FullMedium(const std::string& folder) : folder_(folder) {
        // The mount covers the existing folder, so it has to exist beforehand, and whatever it
        // held is hidden until the unmount.
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
        // Meaningful only when the mount failed, since a successful call does not clear `errno`.
        // It is copied at once because later calls may overwrite it.
        error_ = errno;
    }
    ~FullMedium() {
        // `MNT_DETACH` takes the mount out of the tree even while a file on it is still open,
        // where a plain unmount would fail as busy.
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    int Error() const { return error_; }
    // Writes a filler file until the medium refuses.
    void Fill() {
        std::FILE* file = std::fopen((folder_ + "/filler").c_str(), "wb");
        if (file == nullptr) return;
        const std::string block(512, 'f');
        // The flush after each block pushes it out of the stdio buffer, so a full medium is
        // noticed right there. The loop ends at the first short write or failed flush, and the
        // small blocks leave little room unused.
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
        }
        std::fclose(file);
    }

private:
    std::string folder_;
    bool mounted_ = false;
    int error_ = 0;
};

TEST_F(StatusLogDataBaseTest, AFullMediumGivesAClearErrorLine) {
    // A local of the test body, so it is unmounted before the fixture's root is destroyed.
    FullMedium medium(Folder());
    if (!medium.Mounted()) GTEST_SKIP() << "no tmpfs mount here (errno " << medium.Error() << ")";
    // Creates the file and its table while there is still room, so that the later failure comes
    // from the insert and not from the set-up.
    ASSERT_TRUE(Insert("2024-05-01 10:00:00", "1", "0102", "E1"));
    medium.Fill();
    LogCapture capture;
    // Codes are not shortened at the insert, so the 4000 characters need space the filled medium
    // no longer has.
    EXPECT_FALSE(Insert("2024-05-01 10:00:01", "1", "0102", std::string(4000, 'E')));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] SLDatInf Insert DB err. ["), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "database or disk is full"), 1u) << log;
    // Runs while the medium is still mounted, so the instance that worked on its files is dropped
    // before they disappear.
    StatusLogDataBase::ResetInstanceForTest();
}

}  // namespace
}  // namespace orvf
