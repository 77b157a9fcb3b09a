#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/DatabaseManager.h"
#include "database/DatabaseSession.h"

namespace Poco {
namespace Data {
class Session;
}
}  // namespace Poco

namespace orvf {

class TimeStamp;

// Base of the two histories the daemon uploads (the output-control history,
// the relay history), each one file in its own folder. It holds what they
// share: the file's names, its session, the test that moves a file of an
// older table layout aside under a dated name and starts a fresh one, the
// retention (RetentionRule over rows) and the removal of every row.
//
// A new file has no table yet, so the layout test is skipped for it instead
// of failing. The older layouts had an integer first column (declared
// "INTEGER", which the framework reads as a 64-bit column, or "INT"); any
// integer type counts.
//
// Failures are reported as the database system error and logged F. A
// session whose table creation failed is closed, so the next call opens the
// file afresh.
class HistoryDatabase : public DatabaseManager {
public:
    struct Layout {
        std::string tag;
        // The history's folder, made when it is resolved.
        std::function<std::string()> folder;
        // File name without ".db", also the start of the dated name.
        std::string file_base;
        std::string table;
        // The time column the layout test reads the newest row by.
        std::string time_column;
        // The sent flag the retention keeps unsent rows by.
        std::string sent_column;
        // CREATE TABLE IF NOT EXISTS with the columns of today's layout.
        std::string create_table;
        // Start of the failed open's line (up to the "[").
        std::string open_error;
        // True: the column count is logged too, and four columns mark the
        // older layout as well.
        bool four_columns_are_old = false;
    };

    ~HistoryDatabase() override;

    // folder + "/" + file_base + ".db".
    std::string GetDataBaseFilePath() const;
    // folder + "/" + file_base + "_" + the stamp's UTC date + ".db".
    std::string GetRenameDataBaseFilePath(const TimeStamp& stamp) const;
    // Opens the file (moving an older layout aside first) and makes the
    // table.
    bool InitDataBaseFile(const std::string& path);
    // On the open session: whether its file has an older layout. A file
    // without the table has none. A failing query is reported, logged D and
    // answered false, so the file stays in use.
    bool IsUpdateDatabase();

protected:
    explicit HistoryDatabase(Layout layout);

    // The class lock.
    Poco::Mutex& Mutex() { return session_.Mutex(); }

    // Under the lock: opens the file and runs work on its session; its answer
    // is the result. With existing_only a missing file is left alone (false,
    // nothing created). An exception is reported and logged F as failure +
    // the display text + end, and answers false.
    bool Run(bool existing_only, const std::string& failure, const std::string& end,
             const std::function<bool(Poco::Data::Session&)>& work);
    // Run with one statement per row in a single transaction (RunPerRow).
    bool RunPerRow(bool existing_only, const std::string& failure, const std::string& sql, std::size_t count,
                   const RowBinder& bind, const UnchangedRow& unchanged);

    // The rows a caller handed in, without empty pointers.
    template <class Row>
    static std::vector<std::shared_ptr<Row>> Present(const std::vector<std::shared_ptr<Row>>& rows) {
        std::vector<std::shared_ptr<Row>> present;
        for (const auto& row : rows) {
            if (row) present.push_back(row);
        }
        return present;
    }

    // The retention rule over the rows: a sent row older than that many
    // days before the newest sent row (now at the latest) goes; an unsent
    // row never goes for its age. A missing file is left alone. operation
    // names the caller's line (operation + " failed.").
    void DeleteOlderThan(std::int32_t days, const std::string& operation);
    // Empties the table: true when the rows are gone or there is no file.
    bool DeleteAll();

private:
    bool IsOutdated(Poco::Data::Session& session);
    void MoveAside(const std::string& path);

    const Layout layout_;
    DatabaseSession session_;
};

}  // namespace orvf
