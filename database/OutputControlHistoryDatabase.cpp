/*
 * Stores output rates by epoch second in one SQLite file per date, all reached through a single
 * session that is pointed at one file at a time. A write picks its file from the row's time, a
 * read walks the files of a date range and joins their rows, and the sent marking first groups its
 * rows by file. InitDBFl has to succeed before the session is used, and the session's mutex stays
 * held across both, since another call could switch the file in between. Expiry is left to the
 * retention object under the same mutex.
 */
#include "database/OutputControlHistoryDatabase.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Types.h>

#include <exception>
#include <map>
#include <memory>

#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::now;

const std::string kTag = "OCtlHisDB";
const std::string kTable = "output_control_history";
// Has to match the names DayFileName builds from the same table name, such as
// output_control_history_20240131.db, or the retention would not recognise the files. kTable must
// stay defined above, as constants in a file are initialised in order.
const std::string kDayFilePattern = kTable + "_([0-9]{8})\\.db";
// Counted back from today, which is read as well: eight dates in all.
const int kUnsentDays = 7;
// Days a day file is kept (judged against the newest date sent).
constexpr int kRetentionDays = 90;

DayFileRetention::Layout RetentionLayout() {
    DayFileRetention::Layout layout;
    layout.tag = kTag;
    layout.pattern = kDayFilePattern;
    layout.table = kTable;
    layout.sent_column = kOcDayHistoryColumnSent;
    layout.removed_line = "del DB [";
    return layout;
}

// Handed to the session for the files it opens, hence IF NOT EXISTS for those that already have
// the table. The trailing now makes Poco execute the statement at once.
void CreateTable(Poco::Data::Session& session) {
    session << "CREATE TABLE IF NOT EXISTS " + kTable + " (" + kOcDayHistoryColumnTime + " INTEGER, " +
                   kOcDayHistoryColumnControlRate + " INTEGER, " + kOcDayHistoryColumnSent + " BOOLEAN, PRIMARY KEY(" +
                   kOcDayHistoryColumnTime + "))",
        now;
}

DatabaseSession::Options SessionOptions() {
    DatabaseSession::Options options;
    options.close_on_failure = true;
    return options;
}

}  // namespace

OutputControlHistoryDatabase::OutputControlHistoryDatabase()
    : session_(kTag, "InitDBFl err. [", &CreateTable, SessionOptions()),
      retention_(RetentionLayout(), RetentionRule::WholeDays(kRetentionDays)) {}

OutputControlHistoryDatabase::~OutputControlHistoryDatabase() = default;

std::string OutputControlHistoryDatabase::GetDataBaseFilePath(const TimeStamp& stamp) {
    return FileUtil::GetInstance()->GetOutputControlHistoryDbDirPath() + "/" + DayFileName(kTable, stamp);
}

void OutputControlHistoryDatabase::GetDataBaseFilePathList(const TimeStamp& from, const TimeStamp& to,
                                                           std::vector<std::string>& paths) {
    // The loop keeps the returned temporary list alive, so its strings can be moved out. The
    // caller's list is appended to, not cleared.
    for (std::string& path : DayFilePaths(FileUtil::GetInstance()->GetOutputControlHistoryDbDirPath(), kTable, from, to)) {
        paths.push_back(std::move(path));
    }
}

void OutputControlHistoryDatabase::DeleteOldDataBaseFile() {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    // The session goes along because a file due for removal may be the one it has open.
    retention_.Run(FileUtil::GetInstance()->GetOutputControlHistoryDbDirPath(), DayFileRetention::ClosingSession(session_));
}

void OutputControlHistoryDatabase::SetFreeSpaceProbe(std::shared_ptr<FreeSpaceProbe> probe) {
    // The lock keeps the probe from being swapped while a retention run is using it.
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    retention_.SetFreeSpaceProbe(std::move(probe));
}

// Takes no lock itself; the methods here call it with the session's mutex already held.
bool OutputControlHistoryDatabase::InitDBFl(const std::string& path) { return session_.Open(path); }

OutputControlHistoryDatabase::RowList OutputControlHistoryDatabase::Select(const std::string& operation,
                                                                           const TimeStamp& from, const TimeStamp& to,
                                                                           const std::string& condition,
                                                                           const std::vector<std::int64_t>& values) {
    // Files are read in the order of the path list and each is sorted by time, so dates in
    // ascending order give a sorted result without a final sort. The same condition and values go
    // to each file: a range from 23:59 to 00:01 reads two files with identical bounds.
    RowList rows;
    std::vector<std::string> paths;
    GetDataBaseFilePathList(from, to, paths);
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    for (const std::string& path : paths) {
        // A file that does not open is passed over and the read goes on, unlike an error during
        // the select, which ends it.
        if (!InitDBFl(path)) continue;
        try {
            SelectRows(session_.Get(),
                       "SELECT " + kOcDayHistoryColumnTime + ", " + kOcDayHistoryColumnControlRate + ", " +
                           kOcDayHistoryColumnSent + " FROM " + kTable + " WHERE " + condition + " ORDER BY " +
                           kOcDayHistoryColumnTime + " ASC",
                       values, [&](std::int64_t time, std::int32_t rate, bool sent) {
                           rows.emplace_back(TimeStamp(time), rate, sent);
                       });
        } catch (const std::exception& e) {
            ReportFailure(kTag, operation, e, true);
            break;
        }
    }
    return rows;
}

OutputControlHistoryDatabase::RowList OutputControlHistoryDatabase::GetOCtlHisDBFromDate(const TimeStamp& from,
                                                                                         const TimeStamp& to) {
    // BETWEEN includes both ends, so equal bounds still read the row of that second.
    return Select("GetOCtlHisDBFromDate err. [", from, to, kOcDayHistoryColumnTime + " BETWEEN ? AND ?",
                  {EpochSeconds(from), EpochSeconds(to)});
}

OutputControlHistoryDatabase::RowList OutputControlHistoryDatabase::GetUnsentOCtlHisDB() {
    // Taken once so that both ends of the range come from the same instant, even around midnight.
    // On 10 March the files of 3 to 10 March are read.
    const std::unique_ptr<TimeStamp> today = TimeStamp::Now();
    return Select("GetUnsentOCtlHisDB err. [", *TimeStamp::DayStart(*today, -kUnsentDays), *today,
                  kOcDayHistoryColumnSent + " = 0", {});
}

bool OutputControlHistoryDatabase::InsertHisDat(const TimeStamp& time, int control_rate, bool sent) {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!InitDBFl(GetDataBaseFilePath(time))) return false;
    try {
        // REPLACE also overwrites the flag: a sent row of rate 40 followed by an unsent 60 in the
        // same second leaves one unsent row of 60.
        Poco::Data::Statement insert(session_.Get());
        insert << "INSERT OR REPLACE INTO " + kTable + " (" + kOcDayHistoryColumnTime + ", " +
                      kOcDayHistoryColumnControlRate + ", " + kOcDayHistoryColumnSent + ") VALUES (?, ?, ?)",
            bind(EpochSeconds(time)), bind(control_rate), bind(sent ? 1 : 0);
        return insert.execute() > 0;
    } catch (const std::exception& e) {
        ReportFailure(kTag, "InsertHisDat write DB err. [", e, true);
        return false;
    }
}

bool OutputControlHistoryDatabase::UdHisDat(const RowList& rows) {
    if (rows.empty()) return false;
    // The rate is matched as well as the time, so a row replaced since it was read stays unsent:
    // if 40 was uploaded and 60 now holds that second, nothing is updated.
    const std::string text = "UPDATE " + kTable + " SET " + kOcDayHistoryColumnSent + " = 1 WHERE " +
                             kOcDayHistoryColumnTime + " = ? AND " + kOcDayHistoryColumnControlRate + " = ?";
    // The rows of each day file, marked in one transaction per file.
    std::map<std::string, std::vector<const OutputControlHistoryDayData*>> by_file;
    // The pointers refer into the caller's list, which stays unchanged for the whole call.
    for (const OutputControlHistoryDayData& row : rows) by_file[GetDataBaseFilePath(row.time)].push_back(&row);
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    LoggerLog::Debug(kTag, "UdHisDat Insent. [" + text + "]");
    for (const auto& file : by_file) {
        if (!InitDBFl(file.first)) continue;
        try {
            const std::vector<const OutputControlHistoryDayData*>& marked = file.second;
            ExecutePerRow(session_.Get(), text, marked.size(), [&](Poco::Data::Statement& update, std::size_t i) {
                update, bind(EpochSeconds(marked[i]->time)), bind(marked[i]->controlRate);
            });
        } catch (const std::exception& e) {
            ReportFailure(kTag, "UdHisDat Insent err. [", e, true);
            // Files handled before the error keep their marks. Repeating the call with the same
            // rows does no harm, as it sets the same flag again.
            return false;
        }
    }
    // True says that no error was raised; files that did not open and rows that matched nothing do
    // not change it.
    return true;
}

}  // namespace orvf
