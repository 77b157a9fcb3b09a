/*
 * Runs SQL work on one SQLite history file under one lock. Run is the common path: it takes the
 * lock, resolves the file, opens it through session_ and passes the open session to the caller's
 * function; RunPerRow, DeleteOlderThan and DeleteAll go through it. The session is given callbacks
 * to IsOutdated and MoveAside, which judge the table by layout_ and rename an old file. The lock
 * is Poco's recursive mutex, so a method that holds it may call another that takes it.
 */
#include "database/HistoryDatabase.h"

#include <Poco/Data/Limit.h>
#include <Poco/Data/MetaColumn.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Nullable.h>

#include <exception>
#include <memory>
#include <utility>

#include "database/DatabaseManager.h"
#include "database/RetentionRule.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LogLevels.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;

bool IsIntegerType(Poco::Data::MetaColumn::ColumnDataType type) {
    using Poco::Data::MetaColumn;
    switch (type) {
        case MetaColumn::FDT_INT8:
        case MetaColumn::FDT_UINT8:
        case MetaColumn::FDT_INT16:
        case MetaColumn::FDT_UINT16:
        case MetaColumn::FDT_INT32:
        case MetaColumn::FDT_UINT32:
        case MetaColumn::FDT_INT64:
        case MetaColumn::FDT_UINT64:
            return true;
        default:
            return false;
    }
}

DatabaseSession::Options HistoryOptions() {
    DatabaseSession::Options options;
    options.close_on_failure = true;
    options.open_error_level = kLogLevelFatal;
    return options;
}

}  // namespace

// session_ is built from layout_, so layout_ must be declared before it; the parameter is already
// moved from and must not be used here. The callbacks hold this, so the object has to stay at one
// address while the session lives.
HistoryDatabase::HistoryDatabase(Layout layout)
    : layout_(std::move(layout)),
      session_(layout_.tag, layout_.open_error,
               [this](Poco::Data::Session& session) { session << layout_.create_table, now; },
               [this] {
                   DatabaseSession::Options options = HistoryOptions();
                   options.is_outdated = [this](Poco::Data::Session& session) { return IsOutdated(session); };
                   options.move_aside = [this](const std::string& path) { MoveAside(path); };
                   return options;
               }()) {}

std::string HistoryDatabase::GetDataBaseFilePath() const {
    return layout_.folder() + "/" + layout_.file_base + ".db";
}

std::string HistoryDatabase::GetRenameDataBaseFilePath(const TimeStamp& stamp) const {
    return layout_.folder() + "/" + DayFileName(layout_.file_base, stamp);
}

HistoryDatabase::~HistoryDatabase() = default;

bool HistoryDatabase::InitDataBaseFile(const std::string& path) { return session_.Open(path); }

// Looks only at a session that is already open: with none it answers false and opens nothing.
bool HistoryDatabase::IsUpdateDatabase() {
    Poco::Mutex::ScopedLock lock(Mutex());
    if (!session_.IsOpen()) return false;
    return IsOutdated(session_.Get());
}

bool HistoryDatabase::IsOutdated(Poco::Data::Session& session) {
    try {
        // A file made just now has no table: nothing to test.
        int tables = 0;
        session << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", into(tables),
            bind(layout_.table), now;
        if (tables == 0) return false;

        Poco::Data::Statement select(session);
        select << "SELECT * FROM " + layout_.table + " ORDER BY " + layout_.time_column + " DESC LIMIT 1",
            Poco::Data::Keywords::limit(1);
        // The row's values are not used; the select runs so that the record set can describe its
        // columns.
        if (!select.done()) select.execute();
        // Count and types come from the table's definition, rows or not.
        Poco::Data::RecordSet record(select);
        const std::size_t columns = record.columnCount();
        bool outdated = false;
        if (layout_.four_columns_are_old) {
            LoggerLog::Verbose(layout_.tag, "DB col cnt[" + std::to_string(columns) + "]");
            // The type test below can only turn this answer to true: with the flag set, four
            // columns with a text first column are old, and so are three columns with an integer
            // first.
            outdated = columns == 4;
        }
        if (columns == 0) return outdated;
        const Poco::Data::MetaColumn::ColumnDataType type = record.columnType(0);
        const std::string type_line = "DB dat col type[" + std::to_string(static_cast<int>(type)) + "]";
        if (layout_.four_columns_are_old) {
            LoggerLog::Verbose(layout_.tag, type_line);
        } else {
            LoggerLog::Debug(layout_.tag, type_line);
        }
        if (IsIntegerType(type)) {
            LoggerLog::Debug(layout_.tag, "DB col cnt[INTEGER]");
            outdated = true;
        }
        return outdated;
    } catch (const std::exception& e) {
        ReportFailure(layout_.tag, kLogLevelDebug, "IsUpdateDatabase DB exception. [", e, "]", true);
        return false;
    }
}

void HistoryDatabase::MoveAside(const std::string& path) {
    LoggerLog::Debug(layout_.tag, "DB need ud");
    // The name carries the day of the move, not the age of the rows inside.
    const std::string target = GetRenameDataBaseFilePath(*TimeStamp::Now());
    // A failed move is logged by the file operation; the old file then
    // stays in use and is tested again at the next open.
    FileUtil::RenameFile(path, target);
    LoggerLog::Debug(layout_.tag, "rename[" + path + "] -> [" + target + "]");
}

bool HistoryDatabase::Run(bool existing_only, const std::string& failure, const std::string& end,
                             const std::function<bool(Poco::Data::Session&)>& work) {
    Poco::Mutex::ScopedLock lock(Mutex());
    const std::string path = GetDataBaseFilePath();
    // Tested before opening, since opening would create the file. This false looks the same to the
    // caller as a failure.
    if (existing_only && !IsExistFile(path)) return false;
    if (!InitDataBaseFile(path)) return false;
    try {
        return work(session_.Get());
    } catch (const std::exception& e) {
        ReportFailure(layout_.tag, kLogLevelFatal, failure, e, end, true);
        return false;
    }
}

bool HistoryDatabase::RunPerRow(bool existing_only, const std::string& failure, const std::string& sql,
                                std::size_t count, const RowBinder& bind, const UnchangedRow& unchanged) {
    // With no rows the file is neither opened nor created, and that counts as success.
    if (count == 0) return true;
    return Run(existing_only, failure, "]", [&](Poco::Data::Session& session) {
        return ExecutePerRow(session, sql, count, bind, unchanged);
    });
}

void HistoryDatabase::DeleteOlderThan(std::int32_t days, const std::string& operation) {
    Run(true, operation + " failed.", "", [&](Poco::Data::Session& session) {
        // The rule over rows: age is judged against the newest sent row (not
        // one dated after now), and an unsent row never goes for its age.
        const Poco::Timestamp now_time = Clock::Now();
        // Times are compared as text in the SQL below, which works only while these texts sort in
        // time order.
        const std::string now_text = TimeStamp(now_time).ToDateTimeString();
        // MAX over no matching rows yields one NULL, not an empty result, hence the Nullable.
        Poco::Nullable<std::string> newest_text;
        session << "SELECT MAX(" + layout_.time_column + ") FROM " + layout_.table + " WHERE " + layout_.sent_column + " <> 0 AND " +
                       layout_.time_column + " <= ?",
            into(newest_text), bind(now_text), now;
        std::unique_ptr<TimeStamp> newest_sent;
        if (!newest_text.isNull()) {
            try {
                newest_sent = TimeStamp::ParseDateTime(newest_text.value());
            } catch (const Poco::Exception&) {
                // A time that is no time: judged against now.
            }
        }
        // The fallback to now only fills the variable; Limit is told by the null pointer that
        // there is no sent row to judge by.
        const Poco::Timestamp newest = newest_sent ? newest_sent->GetTimestamp() : now_time;
        const Poco::Timestamp limit = RetentionRule::Exact(days).Limit(now_time, newest_sent ? &newest : nullptr);
        const std::string limit_text = TimeStamp(limit).ToDateTimeString();
        // A row whose flag is NULL counts as unsent and stays. The comparison is strict, so a row
        // exactly at the limit stays too.
        session << "DELETE FROM " + layout_.table + " WHERE IFNULL(" + layout_.sent_column + ", 0) <> 0 AND " + layout_.time_column + " < ?",
            bind(limit_text), now;
        return true;
    });
}

bool HistoryDatabase::DeleteAll() {
    Poco::Mutex::ScopedLock lock(Mutex());
    // Run with existing_only would answer false for a missing file, so the test is made here,
    // under the same lock as the deletion.
    if (!IsExistFile(GetDataBaseFilePath())) return true;
    return Run(false, "Fail Del " + layout_.table + " info.", "", [&](Poco::Data::Session& session) {
        session << "DELETE FROM " + layout_.table, now;
        return true;
    });
}

}  // namespace orvf
