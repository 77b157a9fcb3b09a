/*
 * Reads schedule entries from the daemon's SQLite file and marks them as sent. Both reads share
 * one select helper and differ in the condition and in the span of times they let through; the
 * update runs one statement for each entry. Reads and update alike take the session's mutex first,
 * then open the file, then run the SQL, so the lock covers the open as well. Standard exceptions
 * from the SQL are reported here and go no further.
 */
#include "database/OutputControlScheduleDatabase.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Types.h>

#include <exception>
#include <limits>
#include <memory>

#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;

const std::string kTag = "OCtlSDB";
const std::string kTable = "output_control_schedule";

}  // namespace

OutputControlScheduleDatabase::OutputControlScheduleDatabase()
    : session_(kTag, "Ini DBFl err. [", nullptr, DatabaseSession::Options::ForeignFile()) {}

OutputControlScheduleDatabase::~OutputControlScheduleDatabase() = default;

OutputControlScheduleDatabase* OutputControlScheduleDatabase::GetInstance() {
    return Singleton<OutputControlScheduleDatabase>::Get();
}

void OutputControlScheduleDatabase::ResetInstanceForTest() { Singleton<OutputControlScheduleDatabase>::Reset(); }

std::string OutputControlScheduleDatabase::GetDataBaseFilePath() {
    return FileUtil::GetInstance()->GetOutputControlDbDirPath() + "/" + kTable + ".db";
}

bool OutputControlScheduleDatabase::InitDataBaseFile(const std::string& path) { return session_.Open(path); }

OutputControlScheduleDatabase::EntryList OutputControlScheduleDatabase::Select(
    const std::string& operation, const std::string& condition, const std::vector<std::int64_t>& bounds,
    std::int64_t lowest, std::int64_t highest) {
    EntryList entries;
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    // A failed open gives an empty list, which the caller cannot tell from a select without
    // matches.
    if (!InitDataBaseFile(GetDataBaseFilePath())) return entries;
    try {
        SelectRows(session_.Get(),
                   "SELECT " + kOcScheduleColumnTime + ", " + kOcScheduleColumnControlRate + ", " +
                       kOcScheduleColumnSent + " FROM " + kTable + " WHERE " + condition + " ORDER BY " +
                       kOcScheduleColumnTime + " ASC",
                   bounds, [&](std::int64_t time, std::int32_t rate, bool sent) {
                       // For the unsent entries the SQL has no time condition, so this test alone
                       // applies their lower limit: a start of 1577836799 is dropped, 1577836800
                       // is kept.
                       if (time >= lowest && time <= highest) entries.emplace_back(TimeStamp(time), rate, sent);
                   });
    } catch (const std::exception& e) {
        // Entries gathered before the failure stay in the list, so the result can be a part of the
        // matches.
        ReportFailure(kTag, operation, e, true);
    }
    return entries;
}

OutputControlScheduleDatabase::EntryList OutputControlScheduleDatabase::GetOCtlSDBFromDate(const TimeStamp& from,
                                                                                           const TimeStamp& to) {
    const std::int64_t start = EpochSeconds(from);
    const std::int64_t end = EpochSeconds(to);
    LoggerLog::Debug(kTag, "start is " + std::to_string(start) + " end is " + std::to_string(end));
    // The two bounds fill the two placeholders in this order; a start later than the end matches
    // nothing.
    return Select("GetOOCtlSDB FromData error. [", kOcScheduleColumnTime + " BETWEEN ? AND ?", {start, end}, start,
                  end);
}

OutputControlScheduleDatabase::EntryList OutputControlScheduleDatabase::GetUnsentOCtlSDB() {
    return Select("GetUnsent OCtlSDB err. [", kOcScheduleColumnSent + " = 0", {}, kFirstUnsentTime,
                  std::numeric_limits<std::int64_t>::max());
}

bool OutputControlScheduleDatabase::UdSentFlag(const EntryList& entries, bool sent) {
    // Tested before the lock and the open, so an empty list succeeds even when the file cannot be
    // opened.
    if (entries.empty()) return true;
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!InitDataBaseFile(GetDataBaseFilePath())) return false;
    try {
        return ExecutePerRow(session_.Get(),
                             "UPDATE " + kTable + " SET " + kOcScheduleColumnSent + " = ? WHERE " +
                                 kOcScheduleColumnTime + " = ? AND " + kOcScheduleColumnControlRate + " = ?",
                             entries.size(), [&](Poco::Data::Statement& update, std::size_t i) {
                                 // The binds must follow the placeholders: flag, time, rate. bind
                                 // keeps a copy of its value, which these temporaries need; use
                                 // would hold a reference.
                                 update, bind(sent ? 1 : 0), bind(static_cast<Poco::Int64>(EpochSeconds(entries[i].time))),
                                     bind(entries[i].controlRate);
                             });
    } catch (const std::exception& e) {
        ReportFailure(kTag, "UdSentFlag err. [", e, true);
        return false;
    }
}

}  // namespace orvf
