#include "database/SqliteFileCopy.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "foundation/AtomicFile.h"

namespace orvf {

namespace {

// How long a copy waits for a lock another connection holds on the source.
constexpr int kBusyTimeoutMilliseconds = 60000;

// One connection, closed with its scope.
class Connection {
public:
    Connection(const std::string& path, int flags) { result_ = ::sqlite3_open_v2(path.c_str(), &db_, flags, nullptr); }
    ~Connection() { ::sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Ok() const { return result_ == SQLITE_OK; }
    sqlite3* Get() const { return db_; }
    std::string Error() const {
        return db_ != nullptr ? ::sqlite3_errmsg(db_) : std::string(::sqlite3_errstr(result_));
    }

private:
    sqlite3* db_ = nullptr;
    int result_ = SQLITE_ERROR;
};

}  // namespace

SqliteFileCopy::Result SqliteFileCopy::Copy(const std::string& source, const std::string& destination,
                                            std::string* failure) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return Result::kNoSource;

    // Read-write, so that a hot journal can be rolled back; never created.
    Connection from(source, SQLITE_OPEN_READWRITE);
    if (!from.Ok()) {
        if (failure != nullptr) *failure = "open source failed: " + from.Error();
        return Result::kFailed;
    }
    ::sqlite3_busy_timeout(from.Get(), kBusyTimeoutMilliseconds);

    const AtomicFile::Filler fill = [&from](int, const std::string& temp_path) -> std::string {
        Connection to(temp_path, SQLITE_OPEN_READWRITE);
        if (!to.Ok()) return "open copy failed: " + to.Error();
        // The temporary file is thrown away on any failure and synced as a
        // whole afterwards: it needs neither a journal nor syncs of its own.
        ::sqlite3_exec(to.Get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
        sqlite3_backup* backup = ::sqlite3_backup_init(to.Get(), "main", from.Get(), "main");
        if (backup == nullptr) return "backup failed: " + to.Error();
        const int stepped = ::sqlite3_backup_step(backup, -1);
        const int finished = ::sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
            return "backup failed: " + std::string(::sqlite3_errstr(stepped != SQLITE_DONE ? stepped : finished)) +
                   " (" + to.Error() + ")";
        }
        return "";
    };
    std::string step;
    if (AtomicFile::ReplaceWith(destination, -1, fill, &step) != AtomicFile::Result::kOk) {
        if (failure != nullptr) *failure = step;
        return Result::kFailed;
    }
    return Result::kCopied;
}

}  // namespace orvf
