#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace Poco {
namespace Data {
class Session;
class Statement;
}  // namespace Data
}  // namespace Poco

namespace orvf {

class TimeStamp;

// Base of every database class. Each derived class is a process-wide
// singleton that owns one DatabaseSession (its lock and its one SQLite
// session) and follows one access pattern: every operation takes the class
// lock, opens the file it needs through the session, binds every value into
// its statement (only table and column names are ever joined into SQL text),
// catches the framework's exceptions, reports a failed write as a database
// system error and answers false, 0 or an empty result.
//
// The base offers the parts of that pattern the classes share: the failure
// report and what a failure says about its file, the one-row-step read, the
// multi-row transaction and the names of the daily files (their retention
// is DayFileRetention's).
class DatabaseManager {
public:
    virtual ~DatabaseManager();

    // True when the file can be opened for reading (it exists, is readable
    // and is no folder); it is closed again at once and nothing is logged.
    static bool IsExistFile(const std::string& path);

    // ---- Daily files ----
    // base + "_" + the UTC date of the stamp as "%Y%m%d" + ".db".
    static std::string DayFileName(const std::string& base, const TimeStamp& stamp);
    // folder + "/" + DayFileName for every UTC date from from's to to's,
    // both included, ascending; empty when from lies on a later date.
    static std::vector<std::string> DayFilePaths(const std::string& folder, const std::string& base,
                                                 const TimeStamp& from, const TimeStamp& to);
    // What a failure says about the file it happened on, and so what helps.
    enum class Fault {
        kFile,    // the file cannot be opened, is locked by another program, or
                  // is no sound database of ours: another file helps
        kFull,    // the medium has no room left: room helps, another file would fail too
        kMedium,  // the medium refuses or fails (read-only, I/O errors, its folder)
        kOther,   // a statement's fault, memory: the file is fine
    };
    static Fault FaultOf(const std::exception& e, const std::string& path);

    // A failed database operation: with `report`, the database system error
    // is reported first (once per run, whatever the number of failures);
    // then E text + the exception's display text + "]" + after under the tag.
    static void ReportFailure(const std::string& tag, const std::string& text, const std::exception& e, bool report,
                              const std::string& after = "");
    // The same at another log level (kLogLevel...), ending the line with
    // `end` instead of "]".
    static void ReportFailure(const std::string& tag, int level, const std::string& text, const std::exception& e,
                              const std::string& end, bool report);

protected:
    DatabaseManager();

    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // Reads a select one row at a time: the statement carries its into()
    // and use() bindings; a step limit of one row is set here, and on_row
    // runs after every step that read a row. A result without rows calls it
    // never. Exceptions pass to the caller.
    static void StepRows(Poco::Data::Statement& statement, const std::function<void()>& on_row);

    // Runs the writes in one transaction on the session: begin, writes,
    // commit. When writes answers false the transaction is rolled back and
    // the answer is false; when it throws, it is rolled back and the
    // exception passes on to the caller's report.
    static bool RunInTransaction(Poco::Data::Session& session, const std::function<bool()>& writes);

    // Binds row i into a fresh statement of the row statement.
    using RowBinder = std::function<void(Poco::Data::Statement&, std::size_t)>;
    // Asked when row i changed nothing: true goes on, false rolls back.
    using UnchangedRow = std::function<bool(std::size_t)>;
    // One statement (sql) per row, rows 0 to count - 1, in one transaction
    // (RunInTransaction). Without `unchanged` a row that changes nothing is
    // passed over. Exceptions pass to the caller's report.
    static bool ExecutePerRow(Poco::Data::Session& session, const std::string& sql, std::size_t count,
                              const RowBinder& bind, const UnchangedRow& unchanged = nullptr);
};

}  // namespace orvf
