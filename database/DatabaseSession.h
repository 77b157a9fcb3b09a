#pragma once

#include <Poco/Mutex.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "database/DatabaseManager.h"
#include "foundation/LogLevels.h"

namespace Poco {
namespace Data {
class Session;
}
}  // namespace Poco

namespace orvf {

// The one SQLite session of a database class, with the class lock that
// guards it. The session stays open on the file last opened and serves the
// next calls on that file, up to a reuse limit (the status log has none); a
// call for another file, the limit and the destructor close it.
//
// The session registers the SQLite connector for its life (registrations
// are counted, so every class does so on its own).
//
// The lock is recursive: a public operation takes it for its whole run and
// Open takes it again. The session and the counters are only touched under
// it.
class DatabaseSession {
public:
    // Creates the class's tables on a newly opened session.
    using TableCreator = std::function<void(Poco::Data::Session&)>;

    // Calls served by one session after its open before it is opened again.
    static constexpr int kDefaultReuseLimit = 10;
    // No limit: the session serves its file until another file is asked for.
    static constexpr int kNoReuseLimit = -1;
    // Seconds a statement waits for a lock held by another connection.
    static constexpr std::size_t kTimeoutSeconds = 60;

    // How every connection of the daemon journals and syncs, whatever the
    // board's SQLite was built with. A rollback journal that is deleted at
    // commit keeps each database in one file: the day files are copied,
    // expired and moved aside by their name alone, and a file left in WAL
    // mode would keep rows in a -wal file beside it that none of that sees.
    // FULL syncs the journal before the file is written, so a power cut
    // leaves the old or the new content, never a torn file.
    static const char* const kJournalModePragma;
    static const char* const kSynchronousPragma;

    // What an open came to.
    enum class OpenResult {
        kOpen,           // open on the path, tables made
        kWriteDisabled,  // database writes are switched off; nothing touched
        kFailed,         // the framework failed on the file (reported, logged)
    };

    // How a class departs from the common way of opening its files.
    struct Options {
        // Calls served by one session after its open (kNoReuseLimit: none).
        int reuse_limit = kDefaultReuseLimit;
        // False: the file is opened whatever the database write switch says
        // (a database on the internal flash, written while the card is off).
        bool follow_write_switch = true;
        // False: a missing file fails the open instead of being made (the
        // files another program owns and creates).
        bool create_file = true;
        // True: a session whose open failed on the way (its table creation,
        // say) is closed again, so the next call opens it afresh instead of
        // failing on it.
        bool close_on_failure = false;
        // Level of the failed open's line.
        int open_error_level = kLogLevelError;
        // Asked on every newly opened session before its tables are made:
        // true has the file moved aside (move_aside, called with the session
        // closed and the path) and a fresh file opened in its place.
        std::function<bool(Poco::Data::Session&)> is_outdated;
        std::function<void(const std::string&)> move_aside;
        // The most page cache each connection keeps, in KiB; 0 leaves
        // SQLite's default (2 MiB).
        int cache_kib = 0;

        // A file another program owns and makes: never made here, its
        // session kept once open, closed again after a failed open.
        static Options ForeignFile();
    };

    // tag: the class's log tag; open_error: the start of the E line of a
    // failed open (e.g. "Init DBFl err. [").
    DatabaseSession(std::string tag, std::string open_error, TableCreator create_tables,
                    int reuse_limit = kDefaultReuseLimit);
    DatabaseSession(std::string tag, std::string open_error, TableCreator create_tables, Options options);
    // Closes the session and unregisters the connector.
    ~DatabaseSession();

    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;

    // The class lock.
    Poco::Mutex& Mutex() { return mutex_; }

    // Makes the session ready on the file: true when it is open on that path
    // and the tables exist. While database writes are switched off it only
    // logs V path + " write disable" and answers false, leaving the session
    // as it is; the switch is tested again once the lock is held, so no
    // operation that takes the lock after the switch-off reaches a file.
    // A framework failure reports the database system error, logs the E
    // line and answers false; a session opened before the failure stays.
    bool Open(const std::string& path);
    // Open, telling a switched-off write from a file that failed.
    OpenResult TryOpen(const std::string& path);
    // Under the lock, after TryOpen answered kFailed: what the failure says
    // about the file.
    DatabaseManager::Fault LastFault() const;
    // Closes the session, e.g. before its file is replaced underneath it.
    void Close();

    // The open session. Only valid under the lock after Open answered true.
    Poco::Data::Session& Get();

    // Under the lock: the path of the open session ("" when none) and the
    // calls it served since it was opened.
    std::string Path() const;
    int ReuseCount() const;
    bool IsOpen() const;

    // Tests only: the lock wait of sessions opened from now on, in seconds;
    // the test root's reset puts kTimeoutSeconds back.
    static void SetTimeoutForTest(std::size_t seconds);
    // Tests only: sessions opened from now on wait for no write to reach
    // the disk (synchronous=OFF) when false; for tests whose subject is not
    // a power cut and that write thousands of times. The test root's reset
    // puts the sync back.
    static void SetSyncForTest(bool synced);

private:
    void CloseLocked();
    // A new session on the path (a URI that makes no file without
    // create_file).
    std::unique_ptr<Poco::Data::Session> Connect(const std::string& path) const;
    // The journal mode and sync level every connection runs with.
    void SetJournalAndSync(Poco::Data::Session& session) const;

    mutable Poco::Mutex mutex_;
    const std::string tag_;
    const std::string open_error_;
    const TableCreator create_tables_;
    const Options options_;
    std::unique_ptr<Poco::Data::Session> session_;
    std::string path_;
    int reuse_count_ = 0;
    DatabaseManager::Fault last_fault_ = DatabaseManager::Fault::kOther;
};

}  // namespace orvf
