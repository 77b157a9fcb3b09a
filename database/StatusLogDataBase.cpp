/*
 * Writes status rows into one SQLite file per date, reads them back over a time range and sets
 * their sent flag. An operation works out the path of the day file, moves the one shared session
 * to it with InitDataBaseFile and runs its statement, holding the session's mutex over the last
 * two steps so that no other thread switches the file in between. Rows start unsent; two of the
 * reads collect the unsent ones, and the updates mark rows by key, by exact content or by time
 * range. The reads share SelectRows, which visits the day files one after another.
 */
#include "database/StatusLogDataBase.h"

#include <Poco/Data/Binding.h>
#include <Poco/Data/Extraction.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <map>
#include <utility>

#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TextCleaner.h"
#include "foundation/TimeStamp.h"
#include "message/InputContactResult.h"
#include "message/ErrorRecordElement.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;

const std::string kTag = "SLDatInf";
const std::string kTable = "status_log";
// Equal to kTable but used for file names, not in SQL. kDayFilePattern spells the same base out
// again, so a change here needs one there, or the retention pattern no longer fits the files that
// are written.
const std::string kFileBase = "status_log";
// A day file's name: the base, "_", eight date digits, ".db".
const std::string kDayFilePattern = "status_log_([0-9]{8})\\.db";

// The eight columns in table order, as a select list.
std::string ColumnList() {
    // The order has to match the into() list in SelectRows, which fills the row's fields by
    // position.
    return kStatusLogColumnTime + ", " + kStatusLogColumnErrorLevel + ", " + kStatusLogColumnPhysicalId + ", " +
           kStatusLogColumnErrorCode + ", " + kStatusLogColumnErrorDetail + ", " + kStatusLogColumnSent + ", " +
           kStatusLogColumnDeviceName + ", " + kStatusLogColumnDeviceNumber;
}

// IF NOT EXISTS leaves a table that is already there untouched, so a column added here does not
// reach existing files. SQLite does not enforce the VARCHAR sizes, which is why the insert cuts
// the free texts itself.
void CreateTable(Poco::Data::Session& session) {
    session << "CREATE TABLE IF NOT EXISTS " + kTable + " (" + kStatusLogColumnTime + " VARCHAR(19), " +
                   kStatusLogColumnErrorLevel + " VARCHAR(1), " + kStatusLogColumnPhysicalId + " VARCHAR(4), " +
                   kStatusLogColumnErrorCode + " VARCHAR(8), " + kStatusLogColumnErrorDetail + " VARCHAR(255), " +
                   kStatusLogColumnSent + " BOOLEAN DEFAULT 0, " + kStatusLogColumnDeviceName + " VARCHAR(64), " +
                   kStatusLogColumnDeviceNumber + " VARCHAR(64))",
        now;
}

// Days a day file is kept (judged against the newest date sent).
constexpr int kRetentionDays = 90;

// The readable condition is the SQL twin of the test SelectRows makes on each row; the two have to
// change together, or the retention would be given another rule than the reads follow.
DayFileRetention::Layout RetentionLayout() {
    DayFileRetention::Layout layout;
    layout.tag = kTag;
    layout.pattern = kDayFilePattern;
    layout.table = kTable;
    layout.sent_column = kStatusLogColumnSent;
    // The reads keep a row only with its time, level and physical id.
    layout.readable = "IFNULL(" + kStatusLogColumnTime + ", '') <> '' AND IFNULL(" + kStatusLogColumnErrorLevel +
                      ", '') <> '' AND IFNULL(" + kStatusLogColumnPhysicalId + ", '') <> ''";
    return layout;
}

// The characters the free texts are cut to: their declared column sizes.
constexpr std::size_t kErrorDetailChars = 255;
constexpr std::size_t kDeviceNameChars = 64;
constexpr std::size_t kDeviceNumberChars = 64;
// Ends a text that was cut.
const std::string kCutMarker = "...";

// The cleaned text, cut to at most `chars` characters (whole UTF-8
// characters) with the marker at its end when it was longer.
std::string Stored(const std::string& text, std::size_t chars) {
    // With chars = 64 and the three-character marker, keep is set to the byte where character 62
    // starts, so it spans 61 characters. A text of exactly 64 characters never gets past the limit
    // and comes back whole; the start of a 65th cuts it to 61 and adds the marker, which makes 64
    // again. The limit must not be smaller than the marker, since the unsigned subtraction would
    // wrap around.
    std::string clean = TextCleaner::Clean(text);
    std::size_t count = 0;
    std::size_t keep = 0;  // bytes of the first chars - marker characters
    for (std::size_t i = 0; i < clean.size(); ++i) {
        // A UTF-8 character starts at every byte that is no continuation.
        if ((static_cast<unsigned char>(clean[i]) & 0xC0) == 0x80) continue;
        if (count == chars - kCutMarker.size()) keep = i;
        if (++count > chars) {
            clean.resize(keep);
            return clean + kCutMarker;
        }
    }
    return clean;
}

// A text column as a read gives it: files written before texts were stored
// cleaned may hold a NUL, where reading a text stops. Matched this way such
// a row is marked sent like any other instead of being sent again and again.
std::string AsRead(const std::string& column) {
    // For the bytes a, b, NUL, c, instr gives 3 and substr keeps the first 2, "ab". A NULL column
    // makes the condition NULL, so the ELSE branch returns it as NULL, and callers that need a
    // text wrap it in IFNULL.
    return "CASE WHEN instr(" + column + ", char(0)) > 0 THEN substr(" + column + ", 1, instr(" + column +
           ", char(0)) - 1) ELSE " + column + " END";
}

// Marks sent the rows equal to one row in every content column; NULL and
// the empty text count as equal, as the row was written.
std::string ExactUpdateText() {
    // The eight placeholders are, in order, the new flag, time, level, physical id, code, detail,
    // device name and device number; UdRecordsInSent binds its values in just this order. IFNULL
    // is needed because a comparison of NULL with '' is not true in SQL, and a row stored without
    // a code would otherwise not be matched.
    const auto text_equals = [](const std::string& column) { return " AND IFNULL(" + AsRead(column) + ", '') = ?"; };
    return "UPDATE " + kTable + " SET " + kStatusLogColumnSent + " = ? WHERE " + kStatusLogColumnTime +
           " = ? AND " + AsRead(kStatusLogColumnErrorLevel) + " = ? AND " + AsRead(kStatusLogColumnPhysicalId) +
           " = ?" +
           text_equals(kStatusLogColumnErrorCode) + text_equals(kStatusLogColumnErrorDetail) +
           text_equals(kStatusLogColumnDeviceName) + text_equals(kStatusLogColumnDeviceNumber);
}

}  // namespace

StatusLogDataBase::StatusLogDataBase()
    : session_(kTag, "Init DBFl err. [", &CreateTable, DatabaseSession::kNoReuseLimit),
      retention_(RetentionLayout(), RetentionRule::WholeDays(kRetentionDays)) {}

StatusLogDataBase::~StatusLogDataBase() = default;

StatusLogDataBase* StatusLogDataBase::GetInstance() { return Singleton<StatusLogDataBase>::Get(); }

void StatusLogDataBase::ResetInstanceForTest() { Singleton<StatusLogDataBase>::Reset(); }

// ---- Files ----

std::string StatusLogDataBase::GetCurrentDataBaseFilePath() { return GetDataBaseFilePath(*TimeStamp::Now()); }

std::string StatusLogDataBase::GetDataBaseFilePath(const TimeStamp& stamp) {
    return FileUtil::GetInstance()->GetStatusLogDbDirPath() + "/" + DayFileName(kFileBase, stamp);
}

// The paths follow from the dates, so some may name files that do not exist yet. Opening such a
// path creates the file, which is why SelectRows can be told to skip it.
std::vector<std::string> StatusLogDataBase::GetDataBaseFilePathList(const TimeStamp& from, const TimeStamp& to) {
    return DayFilePaths(FileUtil::GetInstance()->GetStatusLogDbDirPath(), kFileBase, from, to);
}

void StatusLogDataBase::DeleteOldDataBaseFile() {
    // Held for the whole run, so that no other operation opens the session on a day file while the
    // retention is removing files.
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    retention_.Run(FileUtil::GetInstance()->GetStatusLogDbDirPath(), DayFileRetention::ClosingSession(session_));
}

void StatusLogDataBase::SetFreeSpaceProbe(std::shared_ptr<FreeSpaceProbe> probe) {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    retention_.SetFreeSpaceProbe(std::move(probe));
}

// Takes no lock itself: a caller that goes on to use the session has to hold the mutex across both
// steps, as the methods here do.
bool StatusLogDataBase::InitDataBaseFile(const std::string& path) { return session_.Open(path); }

// ---- Writes ----

bool StatusLogDataBase::IsStorableRow(const std::string& error_level, const std::string& physical_id) {
    return !error_level.empty() && !physical_id.empty();
}

bool StatusLogDataBase::InsertStatusLog(const TimeStamp* time, const std::string& error_level,
                                        const std::string& physical_id, const std::string& error_code,
                                        const std::string& error_detail, const std::string& device_name,
                                        const std::string& device_number) {
    // Checked before the lock and the open, so a refused row neither waits for another operation
    // nor creates a day file.
    if (time == nullptr || !IsStorableRow(error_level, physical_id)) return false;
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    // The file is chosen by the time of the event, not by the current time, so a late report still
    // lands in the day where the range reads look for it.
    if (!InitDataBaseFile(GetDataBaseFilePath(*time))) return false;
    try {
        // The four columns each row has. Column names, question marks and bound values grow in
        // step from here on; values are bound by position, so adding to one without the others
        // would shift or break the insert.
        std::string columns = kStatusLogColumnTime + ", " + kStatusLogColumnErrorLevel + ", " +
                              kStatusLogColumnPhysicalId + ", " + kStatusLogColumnSent;
        std::string marks = "?, ?, ?, ?";
        Poco::Data::Statement insert(session_.Get());
        // Texts are stored cleaned: SQLite keeps a NUL byte, but reading a text
        // column stops at it, so a row stored with one would read back cut and
        // never match itself when it is marked sent.
        insert, bind(time->ToDateTimeString()), bind(TextCleaner::Clean(error_level)),
            bind(TextCleaner::Clean(physical_id)), bind(0);
        // An empty optional text stays NULL.
        const std::pair<const std::string*, const std::string*> optional[] = {
            {&kStatusLogColumnErrorCode, &error_code},
            {&kStatusLogColumnErrorDetail, &error_detail},
            {&kStatusLogColumnDeviceName, &device_name},
            {&kStatusLogColumnDeviceNumber, &device_number}};
        // With only a code given, the lists end as five columns and five marks, and the detail and
        // both device columns are left out of the statement.
        for (const auto& column : optional) {
            if (column.second->empty()) continue;
            columns += ", " + *column.first;
            marks += ", ?";
            // The free texts are cut to their columns' sizes; the code is a
            // key the row is marked sent by, and is kept whole.
            std::size_t chars = 0;
            // The addresses of the name constants are compared, not their texts; this works
            // because the table above stores those same addresses. A limit left at 0 means the
            // text is cleaned but not cut.
            if (column.first == &kStatusLogColumnErrorDetail) chars = kErrorDetailChars;
            if (column.first == &kStatusLogColumnDeviceName) chars = kDeviceNameChars;
            if (column.first == &kStatusLogColumnDeviceNumber) chars = kDeviceNumberChars;
            insert, bind(chars > 0 ? Stored(*column.second, chars) : TextCleaner::Clean(*column.second));
        }
        // The text can come after the binds because the statement is only compiled when it is
        // executed, and the column list is complete only now.
        insert << "INSERT INTO " + kTable + " (" + columns + ") VALUES (" + marks + ")";
        return insert.execute() > 0;
    } catch (const std::exception& e) {
        ReportFailure(kTag, "Insert DB err. [", e, true);
        return false;
    }
}

bool StatusLogDataBase::UdErrRecordInSent(const TimeStamp& time, const std::string& error_level,
                                          const std::string& physical_id, const std::string& error_code) {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!InitDataBaseFile(GetDataBaseFilePath(time))) return false;
    try {
        // Time, level and physical id need not be unique, so one call can mark several rows.
        // UdRecordsInSent is the narrower choice when only rows already read may be marked.
        Poco::Data::Statement update(session_.Get());
        std::string text = "UPDATE " + kTable + " SET " + kStatusLogColumnSent + " = ? WHERE " +
                           kStatusLogColumnTime + " = ? AND " + kStatusLogColumnErrorLevel + " = ? AND " +
                           kStatusLogColumnPhysicalId + " = ?";
        // Keys cleaned as the insert stored them.
        update, bind(1), bind(time.ToDateTimeString()), bind(TextCleaner::Clean(error_level)),
            bind(TextCleaner::Clean(physical_id));
        // An empty code adds no condition at all, so rows with some code and rows with NULL both
        // match. The placeholder and its bind are added together to keep the positions right.
        if (!error_code.empty()) {
            text += " AND " + kStatusLogColumnErrorCode + " = ?";
            update, bind(TextCleaner::Clean(error_code));
        }
        update << text;
        // SQLite counts the rows that match, even if their flag was 1 already, so repeating the
        // call still answers true.
        return update.execute() > 0;
    } catch (const std::exception& e) {
        ReportFailure(kTag, "UdErrRecordInSent err. [", e, true);
        return false;
    }
}

// Grouping by path opens each day file once however the rows are ordered. The map holds plain
// pointers into the caller's list, which stays alive for the whole call. Null entries are skipped,
// and a row whose time cannot be parsed is logged and left out without stopping the others.
std::size_t StatusLogDataBase::UdRecordsInSent(const RowList& rows) {
    // The rows of each day file, marked in one transaction per file.
    std::map<std::string, std::vector<const StatusLogData*>> by_file;
    for (const auto& row : rows) {
        if (!row) continue;
        try {
            by_file[GetDataBaseFilePath(*TimeStamp::ParseDateTime(row->time))].push_back(row.get());
        } catch (const Poco::Exception& e) {
            LoggerLog::Error(kTag, "UdRecordsInSent time err. [" + row->time + "] [" + e.displayText() + "]");
        }
    }
    std::size_t marked = 0;
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    for (const auto& file : by_file) {
        if (!InitDataBaseFile(file.first)) continue;
        try {
            // Counted per file and added to the total only after the transaction has returned. If
            // three files would mark 4, 2 and 3 rows and the second one throws, the result is 7
            // and the third file is still handled.
            std::size_t changed = 0;
            RunInTransaction(session_.Get(), [&] {
                for (const StatusLogData* row : file.second) {
                    Poco::Data::Statement update(session_.Get());
                    update << ExactUpdateText(), bind(1), bind(row->time), bind(row->errorLevel),
                        bind(row->physicalId), bind(row->errorCode), bind(row->errorDetail), bind(row->deviceName),
                        bind(row->deviceNumber);
                    changed += update.execute();
                }
                return true;
            });
            marked += changed;
        } catch (const std::exception& e) {
            ReportFailure(kTag, "UdRecordsInSent err. [", e, true);
        }
    }
    return marked;
}

void StatusLogDataBase::UdErrRecordInSentByDate(const TimeStamp& from, const TimeStamp& to, bool contact_rows) {
    const std::string from_text = from.ToDateTimeString();
    const std::string to_text = to.ToDateTimeString();
    // The lock is taken anew for each file, so other operations can run between two days of a long
    // range. ExecUdErrRecordInSent locks again inside it, which works because Poco::Mutex is
    // recursive.
    for (const std::string& path : GetDataBaseFilePathList(from, to)) {
        // Held from the open through the update: nothing may move the
        // session to another file in between.
        Poco::Mutex::ScopedLock lock(session_.Mutex());
        if (!InitDataBaseFile(path)) continue;
        // A false answer also covers a day in which no row matched, so this message does not by
        // itself mean an error.
        if (!ExecUdErrRecordInSent(from_text, to_text, contact_rows)) LoggerLog::Verbose(kTag, "update fail:" + path);
    }
}

bool StatusLogDataBase::ExecUdErrRecordInSent(const std::string& from, const std::string& to, bool contact_rows) {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    // Called on its own, it has not been through the open's write test.
    if (!session_.IsOpen() || !FileUtil::GetInstance()->IsDbWriteEnable()) return false;
    try {
        Poco::Data::Statement update(session_.Get());
        // The flag only switches the comparison between = and <>; the level is bound either way.
        // Both bounds are inclusive and are compared as text, so the order is right only while the
        // time text has a fixed width with the largest unit first.
        update << "UPDATE " + kTable + " SET " + kStatusLogColumnSent + " = ? WHERE " + kStatusLogColumnTime +
                      " >= ? AND " + kStatusLogColumnTime + " <= ? AND " + kStatusLogColumnErrorLevel +
                      (contact_rows ? " = ?" : " <> ?"),
            bind(1), bind(from), bind(to), bind(kErrorLevel3);
        return update.execute() > 0;
    } catch (const std::exception& e) {
        ReportFailure(kTag, "ExecUdErrRecordInSent err. [", e, true);
        return false;
    }
}

// ---- Reads ----

bool StatusLogDataBase::SelectRows(const std::string& operation, const TimeStamp& from, const TimeStamp& to,
                                   const std::string& where, const std::vector<std::string>& values,
                                   bool create_missing, bool log_statement,
                                   const std::function<void(const StatusLogData&)>& on_row) {
    // The two time placeholders come first and those in `where` follow, so `values` has to list
    // its texts in the order of their question marks. Each file sorts just its own rows; the order
    // across days comes from the order of the path list.
    const std::string text = "SELECT " + ColumnList() + " FROM " + kTable + " WHERE " + kStatusLogColumnTime +
                             " >= ? AND " + kStatusLogColumnTime + " <= ?" + where + " ORDER BY " +
                             kStatusLogColumnTime + " ASC";
    const std::string from_text = from.ToDateTimeString();
    const std::string to_text = to.ToDateTimeString();
    // Stays held while on_row runs, so a callback should be short and must not move the session to
    // another file.
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    for (const std::string& path : GetDataBaseFilePathList(from, to)) {
        if (!create_missing && !FileUtil::Exists(path)) continue;
        // A file that cannot be opened is passed over and does not turn the result false; only an
        // exception does that.
        if (!InitDataBaseFile(path)) continue;
        try {
            if (log_statement) {
                std::string bound;
                for (const std::string& value : values) bound += " [" + value + "]";
                LoggerLog::Debug(kTag, operation + " select:" + text + " [" + from_text + "] [" + to_text + "]" + bound);
            }
            // One buffer for all rows of the file: into() refers to these fields, and each step
            // overwrites them. A callback that wants to keep a row has to copy it, as the ones
            // below do.
            StatusLogData row;
            Poco::Data::Statement select(session_.Get());
            select << text, into(row.time), into(row.errorLevel), into(row.physicalId), into(row.errorCode),
                into(row.errorDetail), into(row.sent), into(row.deviceName), into(row.deviceNumber), bind(from_text),
                bind(to_text);
            for (const std::string& value : values) select, bind(value);
            StepRows(select, [&] {
                if (!row.time.empty() && !row.errorLevel.empty() && !row.physicalId.empty()) on_row(row);
            });
        } catch (const std::exception& e) {
            ReportFailure(kTag, operation + " err. [", e, true);
            // Ends the whole read: later days are not visited, while rows already handed to the
            // callback stay with the caller. An exception thrown by the callback itself ends up
            // here too.
            return false;
        }
    }
    return true;
}

void StatusLogDataBase::GetUnsentDataFromDateList(const TimeStamp& from, const TimeStamp& to, RowList& rows) {
    SelectRows("GetUnsentDataFromDateList", from, to, " AND " + kStatusLogColumnSent + " = 0", {}, false, true,
               [&](const StatusLogData& row) { rows.push_back(std::make_shared<StatusLogData>(row)); });
}

void StatusLogDataBase::GetUnsentDatFromDate(const TimeStamp& from, const TimeStamp& to,
                                             PVXMLElement::ElementList& elements) {
    // Lives outside the read, so the numbering runs on across day files: after three rows from the
    // first day, the next day starts at 4.
    int index = 0;
    // A time text that is no time fails the read like a database error.
    SelectRows("GetUnsentDatFromDate", from, to, " AND " + kStatusLogColumnSent + " = 0", {}, false, false,
               [&](const StatusLogData& row) { elements.push_back(row.CreateErrorRecordElement(++index)); });
}

std::vector<StatusLogData> StatusLogDataBase::GetDatFromDateAndLogLevel(const TimeStamp& from, const TimeStamp& to,
                                                                        const std::vector<std::string>& levels) {
    std::vector<StatusLogData> result;
    // Without levels the condition would become "AND ()", which is not valid SQL.
    if (levels.empty()) return result;
    std::string where = " AND (";
    // Two levels give one bracket with two comparisons joined by OR. The levels themselves are
    // bound, so only their number shapes the statement.
    for (std::size_t i = 0; i < levels.size(); ++i) where += (i == 0 ? "" : " OR ") + kStatusLogColumnErrorLevel + " = ?";
    where += ")";
    SelectRows("GetDatFromDateAndLogLevel", from, to, where, levels, false, false,
               [&](const StatusLogData& row) { result.push_back(row); });
    return result;
}

std::vector<StatusLogData> StatusLogDataBase::GetStLogPowerOffLatestDate(const TimeStamp& from, const TimeStamp& to) {
    std::vector<StatusLogData> result;
    // The inner brackets are needed because AND binds tighter than OR; without them the second
    // detail text would match at any level and outside the time range.
    const std::string where = " AND " + kStatusLogColumnErrorLevel + " = ? AND (" + kStatusLogColumnErrorDetail +
                              " = ? OR " + kStatusLogColumnErrorDetail + " = ?)";
    SelectRows("GetStLogPowerOffLatestDate", from, to, where,
               {kErrorLevel3, InputContactResult::GetPowerOutageStateText(true),
                InputContactResult::GetPowerOutageStateText(false)},
               true, false, [&](const StatusLogData& row) { result.push_back(row); });
    return result;
}

std::shared_ptr<StatusLogData> StatusLogDataBase::GetLatestPowerOffStatusLog(const TimeStamp& from,
                                                                             const TimeStamp& to) {
    // The rows come in ascending time order, so the last one is the newest. The result is a copy
    // of its own and does not depend on the local list.
    const std::vector<StatusLogData> rows = GetStLogPowerOffLatestDate(from, to);
    if (rows.empty()) return nullptr;
    return std::make_shared<StatusLogData>(rows.back());
}

}  // namespace orvf
