// The summaries across a power failure, on real files of the card and the
// internal flash under a temporary root: the power-off copies and the
// hand-over of the unwritten rows, the outage summary written into the
// flash while card writes are off, the copies back when the summary cycle
// starts again (a flash copy left with a hot journal by a killed writer
// included), the backup's row cache, and the failures on each side.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "tests/database/SummaryTestSupport.h"

namespace orvf {
namespace {

using namespace summary_test;

const char* const kMarker = "success";

// A card that is full: no file of this process grows past `bytes` while the
// guard lives (a write beyond fails with EFBIG instead of a signal).
class FullCard {
public:
    explicit FullCard(rlim_t bytes) {
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit limit = previous_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FullCard() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previous_handler_);
    }
    FullCard(const FullCard&) = delete;
    FullCard& operator=(const FullCard&) = delete;

private:
    struct rlimit previous_ {};
    void (*previous_handler_)(int) = nullptr;
};

const char* const kTableText =
    "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), branchNo "
    "VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, sent BOOLEAN "
    "DEFAULT 0, PRIMARY KEY (commonId, time));";

class SummaryBackupDatabaseTest : public SummaryTest {
protected:
    SummaryBackupDatabaseTest() : SummaryTest("2024-05-01 10:00:00") {}

    // The power-off work's part: card writes off, then the copies.
    static bool PowerOff() {
        FileUtil::GetInstance()->SetDbWriteEnable(false);
        return Db()->BackupSummaryDatabase();
    }
    // The last summary of the outage, into the flash.
    static void OutageSummary(const std::string& time, int devices, int values) {
        Backup()->StartSumm(At(time));
        AddRows(time, devices, values);
        Backup()->EndSumm(At(time), true);
    }
    // The power-on work, then the next start of the summary cycle.
    static void PowerOnAndRecover() {
        FileUtil::GetInstance()->SetDbWriteEnable(true);
        Db()->RecoverSummaryDatabase();
    }

};

// Rows added, writes off, copies to the flash, the outage summary, writes
// on, recovery: the card holds every row and the flash folder is empty.
TEST_F(SummaryBackupDatabaseTest, APowerRoundTripKeepsEveryRow) {
    AdvanceMinutes(6);
    Cycle("2024-05-01 10:05:00", 3, 4);  // written: 5 minutes have passed
    AdvanceMinutes(5);
    Cycle("2024-05-01 10:10:00", 3, 4);  // written
    AdvanceMinutes(3);
    Cycle("2024-05-01 10:15:00", 3, 4);  // cached
    const std::string card_file = CardFile(DayName("20240501"));
    ASSERT_EQ(CountRows(card_file), 24);
    ASSERT_EQ(Db()->CachedRowCount(), 12u);
    ASSERT_EQ(Backup()->CachedRowCount(), 12u);

    LogCapture capture;
    ASSERT_TRUE(PowerOff());
    EXPECT_EQ(Names(FlashFolder()), (std::vector<std::string>{DayName("20240501"), kMarker}));
    EXPECT_EQ(*Backup()->GetLastWriteTime(), *At("2024-05-01 10:10:00"));
    AdvanceMinutes(1);
    OutageSummary("2024-05-01 10:16:00", 3, 4);
    // The card saw none of it.
    EXPECT_EQ(CountRows(card_file), 24);
    EXPECT_EQ(CountRows(FlashFile(DayName("20240501"))), 48);
    EXPECT_EQ(Backup()->CachedRowCount(), 0u);

    FileUtil::GetInstance()->SetDbWriteEnable(true);
    // A session on the card's file before the copy back.
    SummaryDatabaseBase::RecordList before;
    Db()->GetSummaryDataFromDate(*At("2024-05-01 00:00:00"), *At("2024-05-01 23:59:59"), before);
    EXPECT_EQ(before.size(), 24u);
    Db()->RecoverSummaryDatabase();
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[I] SummDB suumary db recovery success. src[" + FlashFile(DayName("20240501")) +
                                         "] dst[" + card_file + "]"),
              1u)
        << log;

    EXPECT_TRUE(Names(FlashFolder()).empty());
    EXPECT_EQ(Sqlite(card_file, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(CountRows(card_file), 48);
    EXPECT_EQ(CountRows(card_file, "sent = 0"), 48);
    // The copy back closed the session: the summary database reads the
    // recovered file.
    SummaryDatabaseBase::RecordList after;
    Db()->GetSummaryDataFromDate(*At("2024-05-01 00:00:00"), *At("2024-05-01 23:59:59"), after);
    EXPECT_EQ(after.size(), 48u);
    // The rows the card missed are still cached and go there again alike.
    EXPECT_EQ(Db()->CachedRowCount(), 24u);
    EXPECT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 10:20:00")));
    EXPECT_EQ(CountRows(card_file), 48);
}

// The writer of a flash copy is killed in the middle of a transaction
// (the daemon losing its last energy), leaving a hot journal beside the
// file: the copy back rolls the journal back and the card's file is whole,
// with every row of every committed transaction.
TEST_F(SummaryBackupDatabaseTest, AFlashCopyWithAHotJournalComesBackWhole) {
    AdvanceMinutes(5);
    Cycle("2024-05-01 10:05:00", 3, 4);
    ASSERT_TRUE(PowerOff());
    OutageSummary("2024-05-01 10:06:00", 3, 4);
    const std::string flash_file = FlashFile(DayName("20240501"));
    ASSERT_EQ(CountRows(flash_file), 24);
    Backup()->CloseDataBaseFile();

    // A writer that commits 3000 rows, then deletes every row and writes
    // 20000 others in a transaction spilled into the file through a
    // one-page cache, and waits to be killed. A byte copy of the file now
    // is torn; the journal holds what the file was.
    const std::string script =
        "PRAGMA cache_size=1;\n"
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO measurement_log (commonId, time, value) SELECT 'c' || i, '2024-05-01 10:07:00', i FROM n; "
        "COMMIT;\n"
        "BEGIN; DELETE FROM measurement_log; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
        "i < 20000) INSERT INTO measurement_log (commonId, time, value) SELECT 'u' || i, '2024-05-01 10:08:00', i "
        "FROM n;\n"
        "SELECT 'spilled';\n";
    int to_child[2];
    int from_child[2];
    ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    const std::string program = "/usr/bin/sqlite3";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(flash_file.c_str()), nullptr};
    // Its temporary files stay under the test root.
    const std::string temp_dir = "TMPDIR=" + root_.Path();
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).compare(0, 7, "TMPDIR=") != 0) envp.push_back(*entry);
    }
    envp.push_back(const_cast<char*>(temp_dir.c_str()));
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(to_child[0], STDIN_FILENO);
        ::dup2(from_child[1], STDOUT_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    ASSERT_EQ(::write(to_child[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    // The answer comes once the transaction has spilled pages into the file.
    std::string answer;
    char buffer[64];
    while (answer.find("spilled") == std::string::npos) {
        const ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ASSERT_NE(answer.find("spilled"), std::string::npos) << answer;
    ASSERT_TRUE(WIFSIGNALED(status));
    struct stat journal {};
    ASSERT_EQ(::stat((flash_file + "-journal").c_str(), &journal), 0);
    ASSERT_GT(journal.st_size, 0);

    // The next start of the daemon.
    TestRoot::ResetSingletons();
    LogEverything();
    Db()->RecoverSummaryDatabase();
    const std::string card_file = CardFile(DayName("20240501"));
    EXPECT_EQ(Sqlite(card_file, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(CountRows(card_file), 24 + 3000);
    EXPECT_EQ(CountRows(card_file, "time = '2024-05-01 10:07:00'"), 3000);
    EXPECT_EQ(CountRows(card_file, "commonId LIKE 'u%'"), 0);
    EXPECT_TRUE(Names(FlashFolder()).empty());
}

// The backup's cache holds what the card has not taken: it is emptied by
// every write of the summary database and never grows while power is on.
TEST_F(SummaryBackupDatabaseTest, TheBackupCacheHoldsOnlyWhatTheCardHasNotTaken) {
    std::size_t largest = 0;
    for (int cycle = 1; cycle <= 30; ++cycle) {
        AdvanceMinutes(1);
        char time[32];
        std::snprintf(time, sizeof time, "2024-05-01 10:%02d:00", cycle);
        Cycle(time, 2, 3);
        largest = std::max(largest, Backup()->CachedRowCount());
        EXPECT_EQ(Backup()->CachedRowCount(), Db()->CachedRowCount());
    }
    // A write every fifth cycle: after a cycle, four cycles of six rows at most.
    EXPECT_EQ(largest, 24u);
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))) + static_cast<int>(Db()->CachedRowCount()), 180);

    // A write that cannot reach the card keeps them in both.
    AddRows("2024-05-01 11:00:00", 1, 1);
    const std::size_t cached = Db()->CachedRowCount();
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    EXPECT_FALSE(Db()->WriteCacheLogDat(At("2024-05-01 11:00:00")));
    EXPECT_EQ(Backup()->CachedRowCount(), cached);
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    EXPECT_TRUE(Db()->WriteCacheLogDat(At("2024-05-01 11:00:00")));
    EXPECT_EQ(Backup()->CachedRowCount(), 0u);
}

// Nothing written to the card yet at the failure: no file to copy is no
// failure, and the rows of before and during the outage come back.
TEST_F(SummaryBackupDatabaseTest, AMissingDayFileIsNothingToCopy) {
    Cycle("2024-05-01 10:05:00", 2, 2);
    ASSERT_FALSE(FileUtil::Exists(CardFile(DayName("20240501"))));
    LogCapture capture;
    ASSERT_TRUE(PowerOff());
    OutageSummary("2024-05-01 10:06:00", 2, 2);
    PowerOnAndRecover();
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[D] SummDB suumary db no file. [" + CardFile(DayName("20240501")) + "]"), 1u)
        << log;
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))), 8);
    EXPECT_TRUE(Names(FlashFolder()).empty());
}

// The failure shortly after midnight, before the first write of the new
// date: the previous date's file is copied and takes the handed-over rows,
// the outage rows go into a new file of the new date.
TEST_F(SummaryBackupDatabaseTest, AFailureAfterMidnightCopiesThePreviousDate) {
    SetClock("2024-05-01 23:40:00");
    TestRoot::ResetSingletons();
    LogEverything();
    Cycle("2024-05-01 23:45:00", 2, 2, true);
    Cycle("2024-05-01 23:50:00", 2, 2);
    Cycle("2024-05-01 23:55:00", 2, 2);
    SetClock("2024-05-02 00:00:40");
    LogCapture capture;
    ASSERT_TRUE(PowerOff());
    EXPECT_EQ(Names(FlashFolder()), (std::vector<std::string>{DayName("20240501"), kMarker}));
    OutageSummary("2024-05-02 00:01:00", 2, 2);
    EXPECT_EQ(CountRows(FlashFile(DayName("20240501"))), 12);
    EXPECT_EQ(CountRows(FlashFile(DayName("20240502"))), 4);
    PowerOnAndRecover();
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[D] SummDB suumary db copy. casch src[" + CardFile(DayName("20240501"))), 1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[V] SummBkDB summ cache data insert."), 1u) << log;
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))), 12);
    EXPECT_EQ(CountRows(CardFile(DayName("20240502"))), 4);
    EXPECT_TRUE(Names(FlashFolder()).empty());
}

// Flash files without the marker are left by a backup whose copies failed;
// the next backup clears them, so that they cannot replace a card file of
// their date under a later marker.
TEST_F(SummaryBackupDatabaseTest, FlashFilesWithoutTheMarkerNeverReplaceCardFiles) {
    Sqlite(CardFile(DayName("20240430")),
           "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), branchNo "
           "VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, sent BOOLEAN "
           "DEFAULT 0, PRIMARY KEY (commonId, time)); INSERT INTO measurement_log (commonId, time) VALUES "
           "('a', '2024-04-30 10:00:00'), ('b', '2024-04-30 10:05:00');");
    Sqlite(FlashFile(DayName("20240430")), "CREATE TABLE measurement_log (commonId, time); INSERT INTO measurement_log "
                                           "VALUES ('a', '2024-04-30 10:00:00');");
    Cycle("2024-05-01 10:05:00", 1, 1);
    ASSERT_TRUE(PowerOff());
    EXPECT_EQ(Names(FlashFolder()), (std::vector<std::string>{kMarker}));
    OutageSummary("2024-05-01 10:06:00", 1, 1);
    PowerOnAndRecover();
    EXPECT_EQ(CountRows(CardFile(DayName("20240430"))), 2);
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))), 2);
}

// A card file that cannot be copied: no marker, no hand-over; the outage
// summary still writes the backup's own cache into the flash, and nothing
// is copied back.
TEST_F(SummaryBackupDatabaseTest, ACopyThatFailsLeavesNoMarker) {
    WriteFile(CardFile(DayName("20240501")), std::string(4096, 'z'));
    Cycle("2024-05-01 10:05:00", 1, 2);
    LogCapture capture;
    EXPECT_FALSE(PowerOff());
    EXPECT_FALSE(FileUtil::Exists(FlashFile(kMarker)));
    OutageSummary("2024-05-01 10:06:00", 1, 2);
    EXPECT_EQ(CountRows(FlashFile(DayName("20240501"))), 4);
    PowerOnAndRecover();
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] SummDB suumary db copy err. [backup failed: file is not a database"), 1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] SummDB summary database no recovery."), 1u) << log;
    EXPECT_EQ(FileUtil::GetFileSize(CardFile(DayName("20240501"))), 4096u);
    // The rows are still in the summary database's cache.
    EXPECT_EQ(Db()->CachedRowCount(), 4u);
}

TEST_F(SummaryBackupDatabaseTest, RecoveryWithTheMarkerAndNoDayFiles) {
    WriteFile(FlashFile(kMarker), "");
    WriteFile(FlashFile("measurement_log_20240501.db-journal"), "");
    LogCapture capture;
    Db()->RecoverSummaryDatabase();
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[I] SummDB summary backup no database file."), 1u) << log;
    EXPECT_TRUE(FileUtil::Exists(FlashFile(kMarker)));
}

// A name that cannot be written on the card moves on to the next numbers;
// a file that fits under none stays on the flash with the marker, and only
// the files copied go.
TEST_F(SummaryBackupDatabaseTest, RecoveryMovesOnToTheNextNumbersAndKeepsWhatItCannotCopy) {
    Sqlite(FlashFile("measurement_log_20240501_3.db"), "CREATE TABLE measurement_log (commonId, time);");
    Sqlite(FlashFile(DayName("20240502")), "CREATE TABLE measurement_log (commonId, time);");
    WriteFile(FlashFile(kMarker), "");
    // Folders where the copies would go.
    ASSERT_TRUE(FileUtil::CreateDirectory(CardFile("measurement_log_20240501_3.db"), false));
    ASSERT_TRUE(FileUtil::CreateDirectory(CardFile(DayName("20240502")), false));
    for (int n = 1; n <= 9; ++n) {
        ASSERT_TRUE(FileUtil::CreateDirectory(CardFile("measurement_log_20240502_" + std::to_string(n) + ".db"), false));
    }
    LogCapture capture;
    Db()->RecoverSummaryDatabase();
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[I] SummDB suumary db recovery failed. src[" +
                                         FlashFile("measurement_log_20240501_3.db") + "] dst[" +
                                         CardFile("measurement_log_20240501_3.db") + "]"),
              1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] SummDB suumary db recovery success. src[" +
                                         FlashFile("measurement_log_20240501_3.db") + "] dst[" +
                                         CardFile("measurement_log_20240501_4.db") + "]"),
              1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] SummDB suumary db recovery failed. src[" + FlashFile(DayName("20240502"))),
              10u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SummDB summary backup kept. [" + FlashFile(DayName("20240502")) + "]"), 1u)
        << log;
    EXPECT_EQ(Sqlite(CardFile("measurement_log_20240501_4.db"), "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(Names(FlashFolder()), (std::vector<std::string>{DayName("20240502"), kMarker}));
}

// A recovery that fails (the card full) keeps the flash file and the
// marker; the card takes rows meanwhile; the next start merges the flash
// rows in and the rows written in between stay. The row written on both
// sides keeps the card's value.
TEST_F(SummaryBackupDatabaseTest, AFailedRecoveryThenWritesThenAStartKeepsEveryRow) {
    Cycle("2024-05-01 10:05:00", 3, 4, true);
    ASSERT_TRUE(PowerOff());
    OutageSummary("2024-05-01 10:06:00", 3, 4);
    const std::string flash_file = FlashFile(DayName("20240501"));
    const std::string card_file = CardFile(DayName("20240501"));
    // Rows enough that neither the merge nor a copy fits on the full card.
    Sqlite(flash_file,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO "
           "measurement_log (commonId, time, value) SELECT 'x' || i, '2024-05-01 10:06:00', i FROM n;");
    ASSERT_EQ(CountRows(flash_file), 24 + 3000);
    ASSERT_LT(FileUtil::GetFileSize(card_file), 32u * 1024u);
    ASSERT_GT(FileUtil::GetFileSize(flash_file), 128u * 1024u);

    FileUtil::GetInstance()->SetDbWriteEnable(true);
    LogCapture capture;
    {
        FullCard full(64 * 1024);
        Db()->RecoverSummaryDatabase();
    }
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[I] SummDB suumary db recovery failed. src[" + flash_file), 10u) << log;
    EXPECT_EQ(Names(FlashFolder()), (std::vector<std::string>{DayName("20240501"), kMarker}));
    EXPECT_EQ(Names(CardFolder()), (std::vector<std::string>{DayName("20240501")}));
    EXPECT_EQ(Sqlite(card_file, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(CountRows(card_file), 12);

    // Power is on: the card takes the next cycle, and the outage rows the
    // summary database still held, one of them with another value.
    AddRows("2024-05-01 10:06:00", 1, 1, 0.5);
    Cycle("2024-05-01 10:10:00", 3, 4, true);
    ASSERT_EQ(CountRows(card_file), 12 + 12 + 12);

    // The next start of the daemon.
    TestRoot::ResetSingletons();
    LogEverything();
    Db()->RecoverSummaryDatabase();
    EXPECT_TRUE(Names(FlashFolder()).empty());
    EXPECT_EQ(Sqlite(card_file, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(CountRows(card_file), 12 + 12 + 12 + 3000);
    EXPECT_EQ(CountRows(card_file, "time = '2024-05-01 10:10:00'"), 12);
    EXPECT_EQ(Sqlite(card_file, "SELECT value FROM measurement_log WHERE commonId = '010101v01' AND time = "
                                "'2024-05-01 10:06:00';"),
              "1001.5\n");
}

// A row the card holds keeps the card's values (its sent flag set since,
// say); the flash adds only the rows the card has not got.
TEST_F(SummaryBackupDatabaseTest, ARowOnBothKeepsTheCardsValues) {
    const std::string card_file = CardFile(DayName("20240501"));
    Sqlite(card_file, std::string(kTableText) +
                          "INSERT INTO measurement_log (commonId, time, value, sent) VALUES ('a', '2024-05-01 "
                          "10:00:00', 1.0, 1), ('b', '2024-05-01 10:00:00', 2.0, 0);");
    Sqlite(FlashFile(DayName("20240501")),
           std::string(kTableText) +
               "INSERT INTO measurement_log (commonId, time, value, sent) VALUES ('a', '2024-05-01 10:00:00', 9.0, 0), "
               "('c', '2024-05-01 10:00:00', 3.0, 0);");
    WriteFile(FlashFile(kMarker), "");
    Db()->RecoverSummaryDatabase();
    EXPECT_EQ(Sqlite(card_file, "SELECT commonId, value, sent FROM measurement_log ORDER BY 1;"),
              "a|1.0|1\nb|2.0|0\nc|3.0|0\n");
    EXPECT_TRUE(Names(FlashFolder()).empty());
}

// A copy killed on its way leaves its temporary file beside the
// destination; the next start removes it, and only names made exactly so.
TEST_F(SummaryBackupDatabaseTest, TemporaryCopiesOfAKilledCopyGoAtTheStart) {
    const std::vector<std::string> gone = {"measurement_log_20240501.db.tmpAb12Cd",
                                           "measurement_log_20240501_3.db.tmp000000"};
    const std::vector<std::string> kept = {"measurement_log_20240501.db", "measurement_log_20240501.db.tmpAb12C",
                                           "measurement_log_20240501.db.tmpAb12Cde", "status_log_20240501.db.tmpAb12Cd",
                                           "measurement_log_20240501.db.tmpAb_2Cd"};
    for (const std::string& folder : {CardFolder(), FlashFolder()}) {
        for (const std::string& name : gone) WriteFile(folder + "/" + name, std::string(1000, 'x'));
        for (const std::string& name : kept) WriteFile(folder + "/" + name, "");
    }
    ASSERT_TRUE(FileUtil::CreateDirectory(CardFile("measurement_log_20240502.db.tmpFolder"), false));
    LogCapture capture;
    Db()->RecoverSummaryDatabase();
    const std::string log = capture.Finish();
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(FlashFolder()), expected);
    expected.push_back("measurement_log_20240502.db.tmpFolder");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(CardFolder()), expected);
    EXPECT_EQ(LogCapture::Count(log, "[W] SummDB Removed temporary copy of an interrupted copy. path[" +
                                         CardFile(gone[0]) + "]"),
              1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] SummDB Removed temporary copy of an interrupted copy."), 4u) << log;
}

// The backup writes while card writes are off; a second hand-over replaces
// the cache and the last-write time again.
TEST_F(SummaryBackupDatabaseTest, TheBackupWritesWhateverTheSwitchSays) {
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    AddRows("2024-05-01 10:05:00", 1, 3);
    Backup()->SetCacheData(*At("2024-05-01 09:00:00"), Db()->CachedRows());
    AddRows("2024-05-01 10:06:00", 1, 1);
    EXPECT_EQ(Backup()->CachedRowCount(), 4u);
    Backup()->SetCacheData(*At("2024-05-01 09:30:00"), {});
    EXPECT_EQ(Backup()->CachedRowCount(), 0u);
    EXPECT_EQ(*Backup()->GetLastWriteTime(), *At("2024-05-01 09:30:00"));
    Backup()->SetCacheData(*At("2024-05-01 09:30:00"), Db()->CachedRows());
    LogCapture capture;
    Backup()->EndSumm(At("2024-05-01 10:06:00"), false);  // the interval has passed since 09:30
    const std::string log = capture.Finish();
    EXPECT_EQ(CountRows(FlashFile(DayName("20240501"))), 4);
    EXPECT_EQ(LogCapture::Count(log, "[V] SummBkDB summ data insert."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[V] SummBkDB insert:INSERT OR REPLACE INTO measurement_log"), 4u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] SummBkDB WriteCacheLogDat write success."), 1u) << log;
    EXPECT_FALSE(FileUtil::Exists(CardFile(DayName("20240501"))));
}

TEST_F(SummaryBackupDatabaseTest, OneFileBackToTheCard) {
    Sqlite(FlashFile(DayName("20240501")), "CREATE TABLE measurement_log (commonId, time);");
    LogCapture capture;
    Backup()->RecoverDataBaseFile(FlashFile(DayName("20240501")));
    Backup()->RecoverDataBaseFile(FlashFile(DayName("20240502")));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[I] SummBkDB db file recovery. [" + CardFile(DayName("20240501")) + "]"), 1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] SummBkDB db file no exists. [" + FlashFile(DayName("20240502")) + "]"), 1u)
        << log;
    EXPECT_TRUE(Names(FlashFolder()).empty());
    EXPECT_EQ(CountRows(CardFile(DayName("20240501"))), 0);
}

}  // namespace
}  // namespace orvf
