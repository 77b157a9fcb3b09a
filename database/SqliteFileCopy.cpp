#include "database/SqliteFileCopy.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "database/DatabaseSession.h"
#include "foundation/AtomicFile.h"
#include "foundation/LoggerLog.h"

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

    // Runs statements without results; false with the error kept.
    bool Exec(const std::string& sql) {
        char* message = nullptr;
        const int result = ::sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (result != SQLITE_OK) last_error_ = message != nullptr ? message : ::sqlite3_errstr(result);
        ::sqlite3_free(message);
        return result == SQLITE_OK;
    }
    // One statement with text values bound in order; each result row's
    // first column is handed to on_row. False with the error kept.
    bool Query(const std::string& sql, const std::vector<std::string>& values,
               const std::function<void(const std::string&)>& on_row = nullptr) {
        sqlite3_stmt* statement = nullptr;
        int result = ::sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
        for (std::size_t i = 0; result == SQLITE_OK && i < values.size(); ++i) {
            result = ::sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
        }
        while (result == SQLITE_OK || result == SQLITE_ROW) {
            result = ::sqlite3_step(statement);
            if (result == SQLITE_ROW && on_row) {
                const unsigned char* text = ::sqlite3_column_text(statement, 0);
                on_row(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
        }
        if (result != SQLITE_DONE) last_error_ = ::sqlite3_errmsg(db_);
        ::sqlite3_finalize(statement);
        return result == SQLITE_DONE;
    }
    const std::string& LastError() const { return last_error_; }

private:
    sqlite3* db_ = nullptr;
    int result_ = SQLITE_ERROR;
    std::string last_error_;
};

// An SQL identifier, quoted.
std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

const std::string kTemporaryInfix = ".tmp";
constexpr std::size_t kTemporarySuffixLength = 6;

// The destination name of a temporary copy's name ("" when it is none).
std::string DestinationOfTemporary(const std::string& name) {
    const std::size_t tail = kTemporaryInfix.size() + kTemporarySuffixLength;
    if (name.size() <= tail) return "";
    if (name.compare(name.size() - tail, kTemporaryInfix.size(), kTemporaryInfix) != 0) return "";
    for (std::size_t i = name.size() - kTemporarySuffixLength; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return "";
    }
    return name.substr(0, name.size() - tail);
}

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
    // Rolling a hot journal back writes the source. A source that is no
    // database fails these too; the backup below says so.
    from.Exec(std::string(DatabaseSession::kJournalModePragma) + "; " + DatabaseSession::kSynchronousPragma);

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

SqliteFileCopy::Result SqliteFileCopy::Merge(const std::string& source, const std::string& destination,
                                             const std::string& table, std::string* failure) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return Result::kNoSource;
    if (::stat(destination.c_str(), &info) != 0 && errno == ENOENT) return Copy(source, destination, failure);

    const auto failed = [failure](const std::string& text) {
        if (failure != nullptr) *failure = text;
        return Result::kFailed;
    };
    // The destination is never made here: a name that cannot be opened
    // stays as it is.
    Connection to(destination, SQLITE_OPEN_READWRITE);
    if (!to.Ok()) return failed("open destination failed: " + to.Error());
    ::sqlite3_busy_timeout(to.Get(), kBusyTimeoutMilliseconds);
    // EXTRA also syncs the folder once the journal is deleted at commit: the
    // caller removes the source next, so the merge must outlive a power cut.
    if (!to.Exec(std::string(DatabaseSession::kJournalModePragma) + "; PRAGMA synchronous=EXTRA;")) {
        return failed("open destination failed: " + to.LastError());
    }
    if (!to.Query("ATTACH DATABASE ? AS source", {source})) return failed("attach failed: " + to.LastError());
    // Deferred: only the destination is written, so only it enters the
    // write transaction. BEGIN IMMEDIATE would take the source in too, and a
    // commit over two files goes through a super-journal, which a kill
    // between the two journals' removal and its own leaves beside the
    // destination for good.
    if (!to.Exec("PRAGMA source.journal_mode=DELETE; PRAGMA source.synchronous=FULL; BEGIN;")) {
        const std::string error = to.LastError();
        to.Exec("DETACH DATABASE source;");
        return failed("begin failed: " + error);
    }

    std::string step;
    std::string definition;
    if (!to.Query("SELECT sql FROM source.sqlite_master WHERE type = 'table' AND name = ?", {table},
                  [&](const std::string& sql) { definition = sql; })) {
        step = "read source failed: ";
    }
    int tables = 0;
    if (step.empty() && !definition.empty() &&
        !to.Query("SELECT name FROM main.sqlite_master WHERE type = 'table' AND name = ?", {table},
                  [&](const std::string&) { ++tables; })) {
        step = "read destination failed: ";
    }
    // The source's own definition, as SQLite itself reads it on every open;
    // unqualified, it makes the table in the destination.
    if (step.empty() && !definition.empty() && tables == 0 && !to.Exec(definition)) step = "create table failed: ";
    std::string columns;
    if (step.empty() && !definition.empty() &&
        !to.Query("SELECT d.name FROM pragma_table_info(?1, 'main') AS d JOIN pragma_table_info(?1, 'source') AS s "
                  "ON s.name = d.name ORDER BY d.cid",
                  {table}, [&](const std::string& name) { columns += (columns.empty() ? "" : ", ") + Quoted(name); })) {
        step = "read columns failed: ";
    }
    if (step.empty() && !columns.empty() &&
        !to.Exec("INSERT OR IGNORE INTO main." + Quoted(table) + " (" + columns + ") SELECT " + columns +
                 " FROM source." + Quoted(table) + ";")) {
        step = "insert failed: ";
    }
    if (step.empty() && !to.Exec("COMMIT;")) step = "commit failed: ";
    if (!step.empty()) {
        const std::string error = to.LastError();
        to.Exec("ROLLBACK;");
        to.Exec("DETACH DATABASE source;");
        return failed(step + error);
    }
    to.Exec("DETACH DATABASE source;");
    return Result::kCopied;
}

std::size_t SqliteFileCopy::RemoveInterruptedCopies(const std::string& folder,
                                                    const std::function<bool(const std::string&)>& is_destination_name,
                                                    const std::string& tag) {
    return AtomicFile::RemoveLeftovers(
        folder,
        [&](const std::string& name) {
            const std::string destination = DestinationOfTemporary(name);
            return !destination.empty() && is_destination_name(destination);
        },
        tag, "temporary copy of an interrupted copy", "temporary copy");
}

}  // namespace orvf
