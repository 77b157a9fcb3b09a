// The access pattern every database class shares, on real SQLite files under
// a temporary root: the file test, the session with its reuse limit and the
// write-enable switch, the failure report and what a failure means for its
// file, the one-row-step read, the multi-row transaction and the names of
// the day files.

#include "database/DatabaseManager.h"

#include <gtest/gtest.h>

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Exception.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "database/DatabaseSession.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "support/SqliteShell.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

using namespace Poco::Data::Keywords;
using std::chrono::milliseconds;

struct ProbeRow {
    std::string time;
    std::string text;
    // WriteRows never inserts this value: a stored row gets the column's default of 0 and reads
    // back as false, unlike a fresh ProbeRow.
    bool flag = true;
};

// The smallest database class: one table, written and read the common way.
class ProbeDatabase : public DatabaseManager {
public:
    // The session gets the log name, the text for a failed open and the step that makes the table.
    // IF NOT EXISTS matters because the same step also meets files that already have the table.
    ProbeDatabase()
        : session_("Probe", "Init DBFl err. [", [](Poco::Data::Session& session) {
              session << "CREATE TABLE IF NOT EXISTS probe (time VARCHAR(19), text VARCHAR(8), flag BOOLEAN DEFAULT 0)",
                  now;
          }) {}

    // Lets the tests look at the reuse count and path, and hold the same lock the reads and writes
    // take.
    DatabaseSession& Session() { return session_; }

    // Writes the rows in one transaction; the row whose text is "stop"
    // changes nothing, the row whose text is "throw" fails.
    bool WriteRows(const std::string& path, const std::vector<ProbeRow>& rows) {
        // Held from the open to the end of the transaction. The session is shared and moves to
        // whatever path is asked for, so without the lock another thread could switch it to
        // another file between two rows.
        Poco::Mutex::ScopedLock lock(session_.Mutex());
        if (!session_.Open(path)) return false;
        try {
            // The lambda's result decides the outcome: true commits, false rolls back and makes
            // WriteRows return false. An exception also undoes the batch and then reaches the
            // catch below.
            return RunInTransaction(session_.Get(), [&] {
                for (const ProbeRow& row : rows) {
                    // Thrown inside the transaction, after the rows before it were inserted, so
                    // there is something to undo.
                    if (row.text == "throw") throw Poco::IOException("disk went away");
                    Poco::Data::Statement insert(session_.Get());
                    if (row.text == "stop") {
                        // Changes nothing only as long as no stored row has this time; with a
                        // matching time the UPDATE would count as a change and the batch would go
                        // on.
                        insert << "UPDATE probe SET flag = 1 WHERE time = ?", bind(row.time);
                    } else {
                        // bind() copies its value, which is what allows a const row here; use()
                        // would keep a reference to a variable.
                        insert << "INSERT INTO probe (time, text) VALUES (?, ?)", bind(row.time), bind(row.text);
                    }
                    // execute() gives the number of rows changed, so an UPDATE that matches
                    // nothing yields 0 and ends the batch.
                    if (insert.execute() == 0) return false;
                }
                return true;
            });
        } catch (const std::exception& e) {
            ReportFailure("Probe", "WriteRows write DB err. [", e, true);
            return false;
        }
    }

    // Returns the rows from the given time on, in time order. Times are compared as text, which
    // works because they are written year first with fixed widths; an empty bound lets every
    // stored time through. If the read fails midway, the rows collected up to then are returned.
    std::vector<ProbeRow> ReadRows(const std::string& path, const std::string& from) {
        std::vector<ProbeRow> rows;
        Poco::Mutex::ScopedLock lock(session_.Mutex());
        // The caller gets the same empty list as for a table without matching rows, so the two
        // cannot be told apart by the result.
        if (!session_.Open(path)) return rows;
        try {
            // One buffer for the whole read: into() keeps references to its fields, each step
            // overwrites them, and the callback copies the row out. It is declared before the
            // statement so that it outlives it.
            ProbeRow row;
            // use() binds by reference and refuses a const value, so the bound is copied into a
            // local that lives as long as the statement.
            std::string lower = from;
            Poco::Data::Statement select(session_.Get());
            select << "SELECT time, text, flag FROM probe WHERE time >= ? ORDER BY time", into(row.time),
                into(row.text), into(row.flag), use(lower);
            StepRows(select, [&] { rows.push_back(row); });
        } catch (const std::exception& e) {
            ReportFailure("Probe", "ReadRows DB err. [", e, false);
        }
        return rows;
    }

private:
    // Reads and writes share this one session, so they also share its lock, its current file and
    // its reuse count.
    DatabaseSession session_;
};

class DatabaseManagerTest : public ::testing::Test {
protected:
    // The test of the write switch counts a [V] line, so the level is set here instead of being
    // left to a default.
    void SetUp() override { LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0"); }
    void TearDown() override { Clock::Reset(); }

    std::string Folder() { return FileUtil::GetInstance()->GetDatabaseDirPath() + "/Probe"; }
    std::string PathOf(const std::string& name) {
        FileUtil::CreateDirectory(Folder(), true);
        return Folder() + "/" + name;
    }

    // Declared before the recorder, so the temporary root exists first and is removed last.
    TestRoot root_;
    FaultRecorder faults_;
};

// The content does not matter: an empty file passes, while a folder does not, although it exists.
TEST_F(DatabaseManagerTest, FileTestNeedsAReadableFile) {
    const std::string path = PathOf("a.db");
    EXPECT_FALSE(DatabaseManager::IsExistFile(path));
    root_.WriteFile(path, "");
    EXPECT_TRUE(DatabaseManager::IsExistFile(path));
    EXPECT_FALSE(DatabaseManager::IsExistFile(Folder()));
}

TEST_F(DatabaseManagerTest, OpeningAMissingFileCreatesItWithTheTable) {
    ProbeDatabase database;
    const std::string path = PathOf("new.db");
    ASSERT_FALSE(FileUtil::Exists(path));
    EXPECT_TRUE(database.WriteRows(path, {{"2024-01-01 00:00:00", "a"}}));
    EXPECT_TRUE(DatabaseManager::IsExistFile(path));
    // The empty bound asks for every row.
    const std::vector<ProbeRow> rows = database.ReadRows(path, "");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "a");
}

// After an open, eleven calls on the same file reuse the session and the
// twelfth opens it again; a call for another file reopens at once.
TEST_F(DatabaseManagerTest, SessionServesElevenCallsBeforeItIsOpenedAgain) {
    ProbeDatabase database;
    DatabaseSession& session = database.Session();
    const std::string first = PathOf("first.db");
    const std::string second = PathOf("second.db");

    ASSERT_TRUE(session.Open(first));
    EXPECT_EQ(session.ReuseCount(), 0);
    // The open before the loop left the count at 0, so it runs from 1 to 11 here; the next call on
    // the same file brings it back to 0.
    for (int call = 1; call <= 11; ++call) {
        ASSERT_TRUE(session.Open(first));
        EXPECT_EQ(session.ReuseCount(), call);
    }
    ASSERT_TRUE(session.Open(first));
    EXPECT_EQ(session.ReuseCount(), 0);

    // The count is brought to 1 first, so that the 0 after the change of file shows a real
    // reopening and not an old value.
    ASSERT_TRUE(session.Open(first));
    EXPECT_EQ(session.ReuseCount(), 1);
    ASSERT_TRUE(session.Open(second));
    EXPECT_EQ(session.ReuseCount(), 0);
    EXPECT_EQ(session.Path(), second);
    // Going back to the first file opens it anew as well: the session holds one file at a time and
    // remembers no earlier one.
    ASSERT_TRUE(session.Open(first));
    EXPECT_EQ(session.ReuseCount(), 0);
    EXPECT_EQ(session.Path(), first);
}

// Whatever mode a file was left in, and whatever the board's SQLite was
// built with, a session journals into one -journal file it deletes at
// commit and syncs fully: a file left in WAL mode (by a tool, say) goes back
// to a single file that copies and expiry see whole.
TEST_F(DatabaseManagerTest, EverySessionJournalsAndSyncsTheSameWay) {
    const std::string path = PathOf("wal.db");
    // WAL mode is stored in the file itself, so a later connection would inherit it unless it sets
    // its own mode. The file also gets its table here, before the session sees it.
    EXPECT_EQ(SqliteShell(path, "PRAGMA journal_mode=WAL; CREATE TABLE probe (time, text, flag);"), "wal\n");
    ProbeDatabase database;
    ASSERT_TRUE(database.WriteRows(path, {{"2024-01-01 00:00:00", "a"}}));
    {
        Poco::Mutex::ScopedLock lock(database.Session().Mutex());
        ASSERT_TRUE(database.Session().Open(path));
        std::string mode;
        int synchronous = -1;
        database.Session().Get() << "PRAGMA journal_mode", into(mode), now;
        // Unlike WAL mode, this setting belongs to the connection and is not kept in the file, so
        // it has to be asked through the session itself.
        database.Session().Get() << "PRAGMA synchronous", into(synchronous), now;
        EXPECT_EQ(mode, "delete");
        EXPECT_EQ(synchronous, 2);  // FULL
    }
    // Closed first, so that the shell below is a new connection and shows the mode the file was
    // left in.
    database.Session().Close();
    EXPECT_FALSE(FileUtil::Exists(path + "-wal"));
    EXPECT_EQ(SqliteShell(path, "PRAGMA journal_mode;"), "delete\n");
}

TEST_F(DatabaseManagerTest, SessionWithoutLimitKeepsItsFile) {
    // No table step is given, so the file is only opened. Of the 30 calls the first opens and the
    // other 29 reuse, with no return to 0 after the eleventh.
    DatabaseSession session("Probe", "Init DBFl err. [", nullptr, DatabaseSession::kNoReuseLimit);
    const std::string path = PathOf("kept.db");
    for (int call = 0; call < 30; ++call) ASSERT_TRUE(session.Open(path));
    EXPECT_EQ(session.ReuseCount(), 29);
}

TEST_F(DatabaseManagerTest, WritesSwitchedOffLeaveTheSessionAndOnlyLogVerbose) {
    ProbeDatabase database;
    const std::string path = PathOf("off.db");
    ASSERT_TRUE(database.WriteRows(path, {{"2024-01-01 00:00:00", "a"}}));
    // Taken before the switch is turned off, to show that refused calls do not use up any of the
    // session's reuses.
    const int count = database.Session().ReuseCount();

    LogCapture capture;
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    EXPECT_FALSE(database.WriteRows(path, {{"2024-01-01 00:00:01", "b"}}));
    // Reading is refused as well, not just writing: the switch is tested at the open, which both
    // go through.
    EXPECT_TRUE(database.ReadRows(path, "").empty());
    EXPECT_TRUE(database.Session().IsOpen());
    EXPECT_EQ(database.Session().Path(), path);
    EXPECT_EQ(database.Session().ReuseCount(), count);
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    // The same session serves again once writes are allowed, and the row refused in between was
    // not kept for later.
    EXPECT_EQ(database.ReadRows(path, "").size(), 1u);

    const std::string log = capture.Finish();
    // One line for the refused write and one for the refused read.
    EXPECT_EQ(LogCapture::Count(log, "[V] Probe " + path + " write disable"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E]"), 0u) << log;
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

// What an open came to, and a session on the internal flash that writes
// while the card is switched off.
TEST_F(DatabaseManagerTest, OpenResultsAndTheSessionThatIgnoresTheSwitch) {
    using Result = DatabaseSession::OpenResult;
    DatabaseSession card("Probe", "Init DBFl err. [", nullptr);
    DatabaseSession::Options ignore_switch;
    // The only option that differs between the two sessions; card keeps the defaults.
    ignore_switch.follow_write_switch = false;
    DatabaseSession flash("Probe", "Init DBFl err. [", nullptr, ignore_switch);
    const std::string path = PathOf("open.db");
    const std::string garbage = PathOf("garbage.db");
    root_.WriteFile(garbage, std::string(4096, 'x'));
    // SQLite reads a file's header only when a statement needs it. The CREATE TABLE does, so the
    // garbage shows up during the open.
    DatabaseSession tables("Probe", "Init DBFl err. [", [](Poco::Data::Session& session) {
        session << "CREATE TABLE IF NOT EXISTS probe (x)", now;
    });

    EXPECT_EQ(card.TryOpen(path), Result::kOpen);
    EXPECT_EQ(tables.TryOpen(garbage), Result::kFailed);
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    // This session already has the file open, yet it is refused: the switch is tested at each call
    // and not only when a file is really opened.
    EXPECT_EQ(card.TryOpen(path), Result::kWriteDisabled);
    EXPECT_EQ(flash.TryOpen(path), Result::kOpen);
    FileUtil::GetInstance()->SetDbWriteEnable(true);

    card.Close();
    EXPECT_FALSE(card.IsOpen());
    EXPECT_EQ(card.Path(), "");
    EXPECT_EQ(card.TryOpen(path), Result::kOpen);
    // Closing forgets the file, so the same path is opened afresh; a reuse would have given 1.
    EXPECT_EQ(card.ReuseCount(), 0);
}

// An operation that waited for the lock while writes were switched off
// reaches no file.
TEST_F(DatabaseManagerTest, WriteSwitchIsTestedAgainUnderTheLock) {
    ProbeDatabase database;
    const std::string path = PathOf("late.db");
    std::atomic<bool> done{false};
    // Starts as true, so the false expected at the end can only come from the writer.
    std::atomic<bool> written{true};
    // Taken before the thread starts, so the writer cannot reach the file however the threads are
    // scheduled.
    database.Session().Mutex().lock();
    std::thread writer([&] {
        written = database.WriteRows(path, {{"2024-01-01 00:00:00", "a"}});
        done = true;
    });
    // The writer passed the first test and now waits for the lock.
    ASSERT_FALSE(WaitFor([&] { return done.load(); }, milliseconds(200)));
    // Must come before the unlock. The other way round, the writer could take the lock and create
    // the file while writes were still on.
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    database.Session().Mutex().unlock();
    // The result and the missing file mean something only once the writer has finished.
    writer.join();
    EXPECT_FALSE(written);
    EXPECT_FALSE(FileUtil::Exists(path));
    FileUtil::GetInstance()->SetDbWriteEnable(true);
}

TEST_F(DatabaseManagerTest, AFileThatIsNoDatabaseIsReportedOncePerRun) {
    ProbeDatabase database;
    const std::string path = PathOf("garbage.db");
    root_.WriteFile(path, std::string(4096, 'x'));

    LogCapture capture;
    EXPECT_FALSE(database.WriteRows(path, {{"2024-01-01 00:00:00", "a"}}));
    EXPECT_FALSE(database.WriteRows(path, {{"2024-01-01 00:00:00", "a"}}));
    EXPECT_TRUE(database.ReadRows(path, "").empty());
    const std::string log = capture.Finish();

    EXPECT_TRUE(faults_.Reported(SystemFault::kDatabase)) << log;
    // Two writes and a read fail, yet each of the three texts appears once.
    EXPECT_EQ(LogCapture::Count(log, "[E] Probe Init DBFl err. ["), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] Probe WriteRows write DB err. [Corrupt image: file is not a database"), 1u);
    EXPECT_EQ(LogCapture::Count(log, "[E] Probe ReadRows DB err. [Corrupt image: file is not a database"), 1u);
    // A file that cannot be used is left as it was, neither emptied nor replaced.
    EXPECT_EQ(root_.ReadFile(path), std::string(4096, 'x'));
}

TEST_F(DatabaseManagerTest, RowsAreReadOneStepAtATime) {
    ProbeDatabase database;
    const std::string path = PathOf("rows.db");
    // The file does not exist yet. Opening it for the read creates it with its table, so the
    // result is empty without a failure.
    EXPECT_TRUE(database.ReadRows(path, "").empty());
    // Written out of order, so the order read back comes from the query and not from the
    // insertion.
    ASSERT_TRUE(database.WriteRows(path, {{"2024-01-01 00:00:02", "c"},
                                          {"2024-01-01 00:00:00", "a"},
                                          {"2024-01-01 00:00:01", "b"}}));
    // A NULL text reads as empty, a NULL flag as false.
    {
        Poco::Mutex::ScopedLock lock(database.Session().Mutex());
        ASSERT_TRUE(database.Session().Open(path));
        // Goes straight through the session because WriteRows binds strings and cannot store a
        // NULL.
        database.Session().Get() << "INSERT INTO probe (time, text, flag) VALUES ('2024-01-01 00:00:03', NULL, NULL)",
            now;
    }
    const std::vector<ProbeRow> rows = database.ReadRows(path, "2024-01-01 00:00:01");
    // The bound itself is included: 00:00:01 is returned and 00:00:00 is not, which leaves three
    // of the four rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "b");
    EXPECT_EQ(rows[1].text, "c");
    EXPECT_EQ(rows[2].time, "2024-01-01 00:00:03");
    EXPECT_EQ(rows[2].text, "");
    EXPECT_FALSE(rows[2].flag);
    // A date alone works as a bound: as text it sorts after all the times of the day before.
    EXPECT_TRUE(database.ReadRows(path, "2024-01-02").empty());
}

TEST_F(DatabaseManagerTest, ManyRowsGoInOneTransactionOrNotAtAll) {
    ProbeDatabase database;
    const std::string path = PathOf("batch.db");
    ASSERT_TRUE(database.WriteRows(path, {{"2024-01-01 00:00:00", "a"}}));

    // A row that changes nothing rolls the whole batch back.
    EXPECT_FALSE(database.WriteRows(path, {{"2024-01-01 00:00:01", "b"}, {"2024-01-01 09:00:00", "stop"}}));
    // "b" had already been inserted when the UPDATE for 09:00:00 found no row, so a count of 1
    // shows that it was taken back.
    EXPECT_EQ(database.ReadRows(path, "").size(), 1u);

    // So does a failure, which is reported.
    LogCapture capture;
    EXPECT_FALSE(database.WriteRows(path, {{"2024-01-01 00:00:01", "b"}, {"2024-01-01 00:00:02", "throw"}}));
    EXPECT_EQ(database.ReadRows(path, "").size(), 1u);
    const std::string log = capture.Finish();
    // The brackets hold Poco's display text, the name of the exception type followed by its
    // message.
    EXPECT_EQ(LogCapture::Count(log, "[E] Probe WriteRows write DB err. [I/O error: disk went away]"), 1u) << log;
    EXPECT_EQ(faults_.ReportedCount(), 1u);

    // The session is usable afterwards; a batch that works is written whole.
    EXPECT_TRUE(database.WriteRows(path, {{"2024-01-01 00:00:01", "b"}, {"2024-01-01 00:00:02", "c"}}));
    // The first row plus the two of this batch. None of the rows from the two failed batches is
    // among them.
    EXPECT_EQ(database.ReadRows(path, "").size(), 3u);
}

TEST_F(DatabaseManagerTest, DayFilesOfARange) {
    const auto at = [](const char* text) { return TimeStamp::ParseDateTime(text); };
    // Only the date goes into the name; the time of day is dropped.
    EXPECT_EQ(DatabaseManager::DayFileName("measurement_log", *at("2024-01-01 23:59:59")),
              "measurement_log_20240101.db");
    // The range lasts two hours but touches two dates, so it needs two files. Stepping 24 hours
    // from 23:00 would pass the end at 01:00 and miss the second one.
    EXPECT_EQ(DatabaseManager::DayFilePaths("/f", "status_log", *at("2024-01-01 23:00:00"), *at("2024-01-02 01:00:00")),
              (std::vector<std::string>{"/f/status_log_20240101.db", "/f/status_log_20240102.db"}));
    // A start later than the end gives no files; the two are not swapped.
    EXPECT_TRUE(DatabaseManager::DayFilePaths("/f", "status_log", *at("2024-01-03 00:00:00"),
                                              *at("2024-01-02 23:59:59"))
                    .empty());
}

// What a failure says about its file: only a file that cannot be opened, is
// locked by another program or is no sound database of ours is left for
// another; a full or refusing medium or a statement's fault are not the
// file's.
TEST_F(DatabaseManagerTest, AFailureSaysWhatItMeansForItsFile) {
    using namespace Poco::Data::SQLite;
    using Fault = DatabaseManager::Fault;
    const std::string folder = Folder();
    root_.WriteFile(folder + "/garbage.db", std::string(2048, 'z'));
    std::string not_a_database;
    // The session below is made directly with Poco and not through DatabaseSession, so the SQLite
    // connector has to be registered here; the matching call follows the catch.
    Poco::Data::SQLite::Connector::registerConnector();
    try {
        Poco::Data::Session session("SQLite", folder + "/garbage.db");
        session << "CREATE TABLE IF NOT EXISTS t (a)", now;
    } catch (const Poco::Exception& e) {
        not_a_database = e.displayText();
        EXPECT_EQ(DatabaseManager::FaultOf(e, folder + "/garbage.db"), Fault::kFile) << e.displayText();
    }
    Poco::Data::SQLite::Connector::unregisterConnector();
    // The check of the fault sits in the catch and would be skipped if nothing were thrown; this
    // line makes that case fail.
    EXPECT_FALSE(not_a_database.empty());

    // One failure to classify: raise throws it, folder is where the file is said to lie, and fault
    // is the expected answer.
    struct Case {
        std::string name;
        std::function<void()> raise;
        std::string folder;
        Fault fault;
    };
    // Created with normal rights and made unwritable only after the table of cases is built.
    const std::string locked = root_.Path() + "/locked";
    FileUtil::CreateDirectory(locked, true);
    // The exception type alone does not decide. A file that cannot be opened is its own fault in a
    // writable folder but the medium's in an unwritable one, and an invalid statement points to
    // the file when a column is missing but not when its syntax is wrong.
    const std::vector<Case> cases = {
        {"full", [] { throw DatabaseFullException("database or disk is full"); }, folder, Fault::kFull},
        {"corrupt", [] { throw CorruptImageException("malformed"); }, folder, Fault::kFile},
        {"unopenable file", [] { throw CantOpenDBFileException("unable to open"); }, folder, Fault::kFile},
        {"read-only file", [] { throw ReadOnlyException("readonly"); }, folder, Fault::kFile},
        {"unwritable folder", [] { throw CantOpenDBFileException("unable to open"); }, locked, Fault::kMedium},
        {"I/O", [] { throw IOErrorException("disk I/O error"); }, folder, Fault::kMedium},
        {"locked", [] { throw DBLockedException("database is locked"); }, folder, Fault::kFile},
        {"a foreign table", [] { throw ConstraintViolationException("CHECK constraint failed"); }, folder,
         Fault::kFile},
        {"another layout", [] { throw InvalidSQLStatementException("no such column: commonId"); }, folder,
         Fault::kFile},
        {"statement", [] { throw InvalidSQLStatementException("near \"x\": syntax error"); }, folder, Fault::kOther},
        {"other", [] { throw std::runtime_error("x"); }, folder, Fault::kOther},
    };
    ::chmod(locked.c_str(), 0500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
        } catch (const std::exception& e) {
            // Root writes everywhere: the unwritable folder means nothing then.
            if (c.folder == locked && ::geteuid() == 0) continue;
            // No file.db is ever created, so what differs between the cases here is the folder and
            // the exception.
            EXPECT_EQ(DatabaseManager::FaultOf(e, c.folder + "/file.db"), c.fault);
        }
    }
    ::chmod(locked.c_str(), 0700);
}

}  // namespace
}  // namespace orvf
