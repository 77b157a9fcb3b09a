/*
 * Gathers measurement rows in memory, writes them into SQLite day files by UTC date, and reads the
 * unsent ones back for upload. Rows enter through AddCacheLogDat; StartSumm (new day) and EndSumm
 * (interval over, or forced) pass them to WriteCacheLogDat, which groups them by date and gives
 * each group to WriteRows. An upload calls GetSummaryDataFromDateAndNotSent first and
 * UdSummDatInSent with the records afterwards. One session_ serves the files in turn, so each step
 * opens its file first, and Mutex() guards session, cache and last write time together. Writes go
 * to a date's newest file, plain or numbered, while reads go through the date's older files too.
 */
#include "database/SummaryDatabaseBase.h"

#include <atomic>
#include <Poco/Data/Binding.h>
#include <Poco/Data/Extraction.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "database/FreeSpaceProbe.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "message/SummaryRecordElement.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;
using Poco::Data::Keywords::use;

const std::string kTable = "measurement_log";
// The start of a day file's name. kDayFilePattern spells it out again and kPlainNameLength counts
// it (15 characters, then "_", 8 digits and ".db" make 27), so the three must change together.
const std::string kFileBase = "measurement_log";
// Any day file of the class, plain or numbered; group 1 holds the date.
const std::string kDayFilePattern = "measurement_log_([0-9]{8})_?([0-9])?\\.db";
// "measurement_log_20240101.db".
constexpr std::size_t kPlainNameLength = 27;
// The number is a single digit: the pattern accepts one, and names are told apart by their fixed
// lengths, so a two-digit number would not be recognised as a day file.
constexpr int kLastNumber = 9;
// Days a day file is kept (judged against the newest date sent).
constexpr int kRetentionDays = 90;
// "%Y-%m-%d" at the start of a row's time text.
constexpr std::size_t kDateLength = 10;

// The ten columns in table order.
std::string ColumnList() {
    // The order here is a contract: WriteRows binds its parameters 1 to 10 by it, and
    // InsertSummDat and SelectRows list their bindings and targets in the same order.
    return kSummaryColumnCommonId + ", " + kSummaryColumnTime + ", " + kSummaryColumnPhysicalId + ", " +
           kSummaryColumnBranchNo + ", " + kSummaryColumnValueId + ", " + kSummaryColumnValue + ", " +
           kSummaryColumnScale + ", " + kSummaryColumnFs + ", " + kSummaryColumnDeviceId + ", " + kSummaryColumnSent;
}

// The key is the pair of common id and time, so a second row with the same pair replaces the first
// through InsertText. SQLite does not enforce the VARCHAR lengths. A table that exists already is
// left as it is, so a changed column list does not reach existing files.
void CreateTable(Poco::Data::Session& session) {
    session << "CREATE TABLE IF NOT EXISTS " + kTable + " (" + kSummaryColumnCommonId + " VARCHAR(38), " +
                   kSummaryColumnTime + " VARCHAR(19), " + kSummaryColumnPhysicalId + " VARCHAR(4), " +
                   kSummaryColumnBranchNo + " VARCHAR(2), " + kSummaryColumnValueId + " VARCHAR(32), " +
                   kSummaryColumnValue + " REAL, " + kSummaryColumnScale + " INTEGER, " + kSummaryColumnFs +
                   " INTEGER, " + kSummaryColumnDeviceId + " INTEGER, " + kSummaryColumnSent +
                   " BOOLEAN DEFAULT 0, PRIMARY KEY (" + kSummaryColumnCommonId + ", " + kSummaryColumnTime + "))",
        now;
}

// REPLACE makes writing a row twice harmless, as the later one takes its place. It also replaces
// the sent flag: a row already sent that is cached and written again becomes unsent.
const std::string& InsertText() {
    static const std::string text = "INSERT OR REPLACE INTO " + kTable + " (" + ColumnList() +
                                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    return text;
}

// A text bound for one step of the statement: it must outlive the step.
void BindText(sqlite3_stmt* statement, int column, std::string_view text) {
    ::sqlite3_bind_text(statement, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// For example 1.23456789 is scaled to 1234567.89, rounded to 1234568 and comes back as 1.234568. A
// value near 1e305 overflows to infinity in the scaling and is returned unrounded; NaN passes
// through too, and SQLite stores it as NULL.
double RoundToSixDecimals(double value) {
    const double scaled = std::round(value * 1e6) / 1e6;
    // Values too large for the scaling keep what they are.
    return std::isfinite(scaled) ? scaled : value;
}

// The interval in milliseconds, held to what IsElapsed can count.
std::int32_t IntervalMilliseconds(std::int32_t minutes) {
    // The product is taken in 64 bits because 35792 minutes already give 2147520000, more than a
    // 32-bit integer holds; 35791 minutes (2147460000) still fit. Longer intervals are held at
    // INT32_MAX, close to 25 days.
    const std::int64_t milliseconds = static_cast<std::int64_t>(minutes) * 60000;
    return milliseconds > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(milliseconds);
}

// The page cache of a day file's connection. A cache write touches an
// index page for nearly every value of the plant, several times SQLite's
// default cache, which would fill up at every write. The cache stays with
// the open session between writes: it is full at every write anyway, and
// handed back to the heap after each it had to be read and faulted in again
// at the next.
constexpr int kDayFileCacheKib = 512;

DayFileRetention::Layout RetentionLayout(const std::string& tag) {
    DayFileRetention::Layout layout;
    layout.tag = tag;
    layout.pattern = kDayFilePattern;
    layout.table = kTable;
    layout.sent_column = kSummaryColumnSent;
    // The upload reads a row only with its key.
    layout.readable = "IFNULL(" + kSummaryColumnCommonId + ", '') <> '' AND IFNULL(" + kSummaryColumnTime + ", '') <> ''";
    return layout;
}

DatabaseSession::Options SessionOptions(bool follow_write_switch) {
    DatabaseSession::Options options;
    options.follow_write_switch = follow_write_switch;
    options.cache_kib = kDayFileCacheKib;
    return options;
}

}  // namespace

// The parameter tag is moved from at once, so the session and the retention take the member tag_,
// which has to be declared before them. The one flag follow_write_switch also decides on_card_,
// and with it whether MakeRoom may delete files. As last_write_ starts at the present time, the
// first unforced EndSumm waits a full interval.
SummaryDatabaseBase::SummaryDatabaseBase(std::string tag, std::function<std::string()> folder,
                                         bool follow_write_switch, bool verbose)
    : tag_(std::move(tag)),
      folder_(std::move(folder)),
      verbose_(verbose),
      on_card_(follow_write_switch),
      session_(tag_, "Init DBFl err. [", &CreateTable, SessionOptions(follow_write_switch)),
      retention_(RetentionLayout(tag_), RetentionRule::WholeDays(kRetentionDays)),
      last_write_(TimeStamp::Now()) {}

namespace {
std::atomic<std::size_t> g_max_upload_rows{SummaryDatabaseBase::kMaxUploadRows};
}  // namespace

std::size_t SummaryDatabaseBase::MaxUploadRows() { return g_max_upload_rows.load(); }

// Zero restores the default limit. The value is atomic because it is set without the lock, and
// ReadUnsentRows takes it once per read so that the limit cannot change halfway.
void SummaryDatabaseBase::SetMaxUploadRowsForTest(std::size_t rows) {
    g_max_upload_rows = rows > 0 ? rows : kMaxUploadRows;
}

SummaryDatabaseBase::~SummaryDatabaseBase() = default;

// Moves the point from which StartSumm judges the day and EndSumm the interval, without writing
// anything.
void SummaryDatabaseBase::SetLastWrite(const TimeStamp& time) { last_write_ = std::make_unique<TimeStamp>(time); }

// ---- Row cache ----

SummaryCacheRows::Entry SummaryDatabaseBase::MakeRow(const TimeStamp& time,
                                                                    const std::string& physical_id,
                                                                    const std::string& branch_no, double value,
                                                                    const std::string& value_id, std::int32_t scale,
                                                                    std::int32_t fs, std::int32_t device_id) {
    return row_maker_.Make(time, physical_id, branch_no, value, value_id, scale, fs, device_id);
}

bool SummaryDatabaseBase::AddCacheLogDat(const TimeStamp& time, const std::string& physical_id,
                                         const std::string& branch_no, double value, const std::string& value_id,
                                         std::int32_t scale, std::int32_t fs, std::int32_t device_id) {
    Poco::Mutex::ScopedLock lock(Mutex());
    // The row is made under the lock as well, since row_maker_ is shared and WriteCacheLogDat
    // makes it forget its state. Nothing reaches a file here: the row stays in memory until a
    // write succeeds for its date.
    cache_.push_back(MakeRow(time, physical_id, branch_no, value, value_id, scale, fs, device_id));
    return true;
}

void SummaryDatabaseBase::StartSumm(std::unique_ptr<TimeStamp> time) {
    if (!time) return;
    Poco::Mutex::ScopedLock lock(Mutex());
    // Within the day of the last write there is nothing to do, as EndSumm looks after the
    // interval. On another day the cache is written at once, before rows of the new day join it.
    if (last_write_->IsSameDay(*time)) return;
    if (verbose_) LoggerLog::Verbose(tag_, "summ cache data insert.");
    // The call is virtual, so a derived class's write runs with its additions. It takes the same
    // mutex again, which works because Poco::Mutex is recursive; a non-recursive one would
    // deadlock here.
    WriteCacheLogDat(std::make_unique<TimeStamp>(*time));
}

// A null time does nothing, even with force. After a failed write last_write_ has not moved, so
// the interval still counts as elapsed and the next call tries again.
void SummaryDatabaseBase::EndSumm(std::unique_ptr<TimeStamp> time, bool force) {
    if (!time) return;
    // The setting is read before the lock is taken, so the settings manager is not called while
    // the cache is held.
    const std::int32_t minutes = LoggerSettingXmlManager::GetInstance()->GetSummaryDBWriteInterval();
    Poco::Mutex::ScopedLock lock(Mutex());
    if (force || last_write_->IsElapsed(IntervalMilliseconds(minutes))) {
        if (verbose_) LoggerLog::Verbose(tag_, "summ data insert.");
        WriteCacheLogDat(std::move(time));
    } else {
        LoggerLog::Debug(tag_, "EndSumm skip write log. ");
    }
}

// True means that no row is left in the cache and the time has become the last write time. On
// false the rows that were not written stay cached and the last write time keeps its old value, so
// a later call repeats the attempt. A null time is refused before anything is touched.
bool SummaryDatabaseBase::WriteCacheLogDat(std::unique_ptr<TimeStamp> time) {
    if (!time) return false;
    Poco::Mutex::ScopedLock lock(Mutex());
    if (cache_.empty()) {
        // Nothing to write; the date's file is made all the same.
        if (!InitDataBaseFile(GetDataBaseFilePath(*last_write_))) return false;
    } else {
        // Each row into the file of its own date, dates in order. A date
        // that found no room is tried once more when old files made some.
        std::set<std::string> kept;
        // Once one date reports that writing is switched off, the later dates are not tried: they
        // share the switch, and their rows are simply kept.
        bool disabled = false;
        bool no_room = false;
        for (const DateGroup& group : GroupByDate(cache_)) {
            FileWrite written = disabled ? FileWrite::kWriteDisabled : WriteRows(*group.day, cache_, group.key);
            // MakeRoom may delete day files and close the session. The second WriteRows therefore
            // starts from the beginning, looking up the path and opening the file again.
            if (written == FileWrite::kNoRoom && MakeRoom()) {
                written = WriteRows(*group.day, cache_, group.key);
            }
            if (written == FileWrite::kWriteDisabled) disabled = true;
            if (written == FileWrite::kNoRoom) no_room = true;
            // A plain failure is not retried in this call. AfterFailure may have moved the date on
            // to a numbered file, and the rows kept here go into that file at the next write.
            if (written != FileWrite::kWritten) kept.insert(group.key);
        }
        if (!kept.empty()) {
            // Only the rows of the dates that failed stay, in their order.
            cache_.Retain([&kept](SummaryCacheRow row) { return kept.count(DateKey(row)) != 0; });
            if (no_room) LoggerLog::Warning(tag_, "WriteCacheLogDat no room, rows kept. [" + std::to_string(cache_.size()) + "]");
            // Returning before the lines below matters: the remaining rows are still needed, and
            // an unchanged last write time keeps the next write due.
            return false;
        }
    }
    cache_.clear();
    // The maker forgets only once the cache is empty; after a partial write its state stays along
    // with the remaining rows.
    row_maker_.Forget();
    last_write_ = std::move(time);
    LoggerLog::Info(tag_, "WriteCacheLogDat write success.");
    return true;
}

// Turns a fault into what the caller should do with the rows. Only a file fault changes files; the
// rows themselves are not written here, so they still count as failed.
SummaryDatabaseBase::FileWrite SummaryDatabaseBase::AfterFailure(DatabaseManager::Fault fault, const TimeStamp& day) {
    switch (fault) {
        case DatabaseManager::Fault::kFile:
            // A file that is no database (or cannot be opened) fails every
            // time: its date goes on in the next numbered file.
            SwitchToNumberedFile(day);
            return FileWrite::kFailed;
        case DatabaseManager::Fault::kFull:
            // Another file would find no room either: the rows wait for it.
            return FileWrite::kNoRoom;
        default:
            return FileWrite::kFailed;
    }
}

std::vector<std::uint32_t> SummaryDatabaseBase::SortedByKey(const RowList& rows, const std::string& key) {
    // By the table's key: the inserts walk its index once, page after page.
    // A key cached twice keeps its order (places grow with it), so the
    // later row still wins.
    const auto by_key = [&rows](std::uint32_t a, std::uint32_t b) {
        // Compares by id, then time, then place. With places 0 (B, 10:00), 1 (A, 10:00) and 2 (B,
        // 10:00) the order is 1, 0, 2, so the row at place 2 is inserted last and replaces the one
        // at place 0.
        const SummaryCacheRow x = rows.AtPlace(a);
        const SummaryCacheRow y = rows.AtPlace(b);
        const int by_id = x.CommonId().compare(y.CommonId());
        if (by_id != 0) return by_id < 0;
        const int by_time = x.Time().compare(y.Time());
        return by_time != 0 ? by_time < 0 : a < b;
    };
    // The test takes the same leading characters as DateKey, so each row falls into exactly the
    // group that GroupByDate made for it. If the two differed, a row could be dropped from the
    // cache without having been written.
    return rows.OrderedPlaces([&key](SummaryCacheRow row) { return row.Time().compare(0, kDateLength, key) == 0; },
                              by_key);
}

// Writes the rows whose date text equals key into the newest file of day, all or none of them in
// one transaction. The key picks the rows and the day picks the file; they differ when a time text
// could not be parsed and GroupByDate used a substitute day.
SummaryDatabaseBase::FileWrite SummaryDatabaseBase::WriteRows(const TimeStamp& day, const RowList& rows,
                                                              const std::string& key) {
    const std::string path = GetDataBaseFilePath(day);
    // The file is opened on each call because earlier reads, a switch to a numbered file or
    // MakeRoom may have left the shared session elsewhere or closed.
    switch (session_.TryOpen(path)) {
        case DatabaseSession::OpenResult::kOpen:
            break;
        case DatabaseSession::OpenResult::kWriteDisabled:
            return FileWrite::kWriteDisabled;
        case DatabaseSession::OpenResult::kFailed:
            return AfterFailure(session_.LastFault(), day);
    }
    try {
        const std::vector<std::uint32_t> order = SortedByKey(rows, key);
        // One statement for the whole write, each row's texts bound where
        // they lie: the framework's bulk binding copied every text of a
        // batch into columns and compiled a statement per batch, a third
        // of the write's own work beside SQLite's.
        sqlite3* const db = Poco::Data::SQLite::Utility::dbHandle(session_.Get());
        sqlite3_stmt* prepared = nullptr;
        const int prepare = ::sqlite3_prepare_v2(db, InsertText().c_str(), -1, &prepared, nullptr);
        // The owner is set up before the result is checked, so every way out of the block
        // finalizes the statement. It is gone before the catch block runs, where AfterFailure may
        // turn the session to another file.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert(prepared, &::sqlite3_finalize);
        if (prepare != SQLITE_OK) Poco::Data::SQLite::Utility::throwException(db, prepare);
        const bool written = RunInTransaction(session_.Get(), [&] {
            for (const std::uint32_t place : order) {
                // The texts are bound without a copy, so they must stay in place until the step is
                // done. The cache is not changed meanwhile, as WriteCacheLogDat holds the lock
                // throughout.
                const SummaryCacheRow row = rows.AtPlace(place);
                sqlite3_stmt* const statement = insert.get();
                BindText(statement, 1, row.CommonId());
                BindText(statement, 2, row.Time());
                BindText(statement, 3, row.PhysicalId());
                BindText(statement, 4, row.BranchNo());
                BindText(statement, 5, row.ValueId());
                ::sqlite3_bind_double(statement, 6, RoundToSixDecimals(row.Value()));
                ::sqlite3_bind_int(statement, 7, row.Scale());
                ::sqlite3_bind_int(statement, 8, row.Fs());
                ::sqlite3_bind_int(statement, 9, row.DeviceId());
                // A cached row is unsent.
                ::sqlite3_bind_int(statement, 10, 0);
                if (verbose_) LoggerLog::Verbose(tag_, "insert:" + InsertText());
                // The result is kept and the statement reset at once, because SQLite refuses new
                // bindings on a statement that has been stepped and not reset.
                const int step = ::sqlite3_step(statement);
                ::sqlite3_reset(statement);
                if (step != SQLITE_DONE) Poco::Data::SQLite::Utility::throwException(db, step);
                // Each row changes one row (a replaced one counts once).
                if (::sqlite3_changes(db) < 1) {
                    LoggerLog::Error(tag_, "WriteCacheLogDat write DB err. ");
                    return false;
                }
            }
            return true;
        });
        // A false from the transaction counts as a plain failure with no fault to judge, so the
        // date stays with its present file.
        return written ? FileWrite::kWritten : FileWrite::kFailed;
    } catch (const std::exception& e) {
        ReportFailure(tag_, "WriteCacheLogDat write DB err. [", e, true);
        return AfterFailure(FaultOf(e, path), day);
    }
}

// Opening the next path creates the file, and from then on GetNewestDtNumFilePath finds it as the
// date's newest. When CreateDtNumFilePath has no further name, it gives the current path and that
// file is opened again.
void SummaryDatabaseBase::SwitchToNumberedFile(const TimeStamp& day) { InitDataBaseFile(CreateDtNumFilePath(day)); }

// Writes one row straight to the date's newest file, past the cache. Unlike WriteRows it stores
// the sent flag the row carries. A failure moves the date on as there, but the row is not kept:
// the caller gets false and still has it.
bool SummaryDatabaseBase::InsertSummDat(const TimeStamp& time, const std::shared_ptr<MeasurementLogDataInfo>& row) {
    if (!row) return false;
    Poco::Mutex::ScopedLock lock(Mutex());
    const std::string path = GetDataBaseFilePath(time);
    switch (session_.TryOpen(path)) {
        case DatabaseSession::OpenResult::kOpen:
            break;
        case DatabaseSession::OpenResult::kWriteDisabled:
            return false;
        case DatabaseSession::OpenResult::kFailed:
            AfterFailure(session_.LastFault(), time);
            return false;
    }
    try {
        const double value = RoundToSixDecimals(row->value);
        Poco::Data::Statement insert(session_.Get());
        insert << InsertText(), bind(row->commonId), bind(row->time), bind(row->physicalId), bind(row->branchNo),
            bind(row->valueId), bind(value), bind(row->scale), bind(row->fs), bind(row->deviceId), bind(row->sent);
        return insert.execute() > 0;
    } catch (const std::exception& e) {
        ReportFailure(tag_, "InsertSummDat write DB err. [", e, true);
        AfterFailure(FaultOf(e, path), time);
        return false;
    }
}

// ---- Upload reads and sent flags ----

void SummaryDatabaseBase::SelectRows(const std::string& text, const std::vector<std::string>& values,
                                     const std::function<bool(const MeasurementLogDataInfo&)>& on_row) {
    MeasurementLogDataInfo row;
    Poco::Data::Statement select(session_.Get());
    select << text, into(row.commonId), into(row.time), into(row.physicalId), into(row.branchNo),
        into(row.valueId), into(row.value), into(row.scale), into(row.fs), into(row.deviceId), into(row.sent);
    // Values fill the question marks in the order given, so each caller's list must follow its SQL
    // text. bind stores a copy, which makes temporary strings acceptable.
    for (const std::string& value : values) select, bind(value);
    // One execute brings at most one row, so the callback sees each row before the next overwrites
    // the same variables, and its false ends the reading early.
    select, Poco::Data::Keywords::limit(1);
    while (!select.done()) {
        if (select.execute() == 0 || !on_row(row)) break;
    }
}

std::unique_ptr<TimeStamp> SummaryDatabaseBase::GetSummaryDataFromDateAndNotSent(const TimeStamp& from,
                                                                                 const TimeStamp& to,
                                                                                 const TimeStamp& backlog_start,
                                                                                 std::int32_t budget,
                                                                                 RecordList& list,
                                                                                 bool* read_whole) {
    Poco::Mutex::ScopedLock lock(Mutex());
    LoggerLog::Debug(tag_, "GetSummDatFromDateAndNotSent from[" + from.ToDateTimeString() + "] to [" +
                               to.ToDateTimeString() + "]");
    UnsentRead read;
    // These are pointers to the arguments and hold only for this call. The lock covers both
    // passes, so rows cannot be cached, written or marked through this object between the counting
    // and the reading.
    read.from = &from;
    read.to = &to;
    read.backlog_start = &backlog_start;
    read.budget = budget;
    // The answer is the newest backlog time taken, or backlog_start itself when no backlog was
    // taken.
    read.last = std::make_unique<TimeStamp>(backlog_start);
    GetAllDayFilePathList(backlog_start, to, read.files);
    ChooseUnsentFiles(read);
    const std::size_t total = ReadUnsentRows(read, list);
    LoggerLog::Debug(tag_, "total cnt of send dat[" + std::to_string(total) + "]");
    // False tells the caller that a file could not be opened or read, so the list may lack rows.
    // Stopping at the row limit does not clear it.
    if (read_whole != nullptr) *read_whole = read.whole;
    return std::move(read.last);
}

void SummaryDatabaseBase::ChooseUnsentFiles(UnsentRead& read) {
    // Unsent rows per summary time, no row data.
    const std::string count_text = "SELECT " + kSummaryColumnTime + ", COUNT(*) FROM " + kTable + " WHERE " +
                                   kSummaryColumnSent + " = 0 GROUP BY " + kSummaryColumnTime + " ORDER BY " +
                                   kSummaryColumnTime + " ASC";
    std::int64_t used = 0;
    // First pass: only counts are read, which settles how far the backlog goes and which files
    // need opening again. A file that fails is passed over and the next ones are still counted.
    for (const auto& file : read.files) {
        if (!InitDataBaseFile(*file)) {
            read.whole = false;
            continue;
        }
        try {
            std::string time;
            std::int64_t count = 0;
            Poco::Data::Statement select(session_.Get());
            select << count_text, into(time), into(count);
            StepRows(select, [&] {
                if (count > 0 && TakeUnsentGroup(read, time, count, used)) read.chosen.insert(*file);
            });
        } catch (const std::exception& e) {
            ReportFailure(tag_, "GetSummDatFmDateAndNotSent DB err. [", e, false, " file:" + *file);
            MoveOnIfInUse(*file, FaultOf(e, *file));
            read.whole = false;
        }
    }
}

// Decides on all unsent rows of one summary time in one file. With a budget of 100 and backlog
// groups of 60, 60 and 60 rows, the first two are taken (used becomes 60, then 120) and the third
// is refused, so the budget can be exceeded by part of a group. Rows of the window cost no budget.
bool SummaryDatabaseBase::TakeUnsentGroup(UnsentRead& read, const std::string& time, std::int64_t count,
                                          std::int64_t& used) {
    if (time.empty()) return false;
    std::unique_ptr<TimeStamp> stamp;
    try {
        stamp = TimeStamp::ParseDateTime(time);
    } catch (const Poco::Exception&) {
        // An empty or unreadable time is passed over and costs no budget, so one bad row does not
        // stop the count of the others.
        return false;
    }
    // The rows after the window are not read now.
    if (*stamp >= *read.from) return *stamp <= *read.to;
    // The backlog is read from its start only (rows before it would count
    // against the budget and never be read), in whole groups while the
    // budget lasts.
    if (*stamp < *read.backlog_start || used >= read.budget) return false;
    used += count;
    // A later file of a date may hold older rows too.
    if (*stamp > *read.last) read.last = std::move(stamp);
    // The row query uses last as the upper end of the backlog. It must not move back, or rows
    // counted from an earlier file would fall outside the query.
    return true;
}

// Second pass: reads the chosen files and appends the records to list, up to the row limit over
// all files. Records read before a failure stay in the list.
std::size_t SummaryDatabaseBase::ReadUnsentRows(UnsentRead& read, RecordList& list) {
    // The rows of the window and of the backlog taken.
    const std::string row_text = "SELECT " + ColumnList() + " FROM " + kTable + " WHERE " + kSummaryColumnSent +
                                 " = 0 AND ((" + kSummaryColumnTime + " BETWEEN ? AND ?) OR (" + kSummaryColumnTime +
                                 " BETWEEN ? AND ?)) ORDER BY " + kSummaryColumnCommonId + " ASC, " +
                                 kSummaryColumnTime + " ASC";
    LoggerLog::Debug(tag_, "Select query [" + row_text + "]");
    // The order matches the four question marks: backlog first, then window. Time texts begin with
    // year, month and day, so BETWEEN on text follows time. With no backlog taken, both ends of
    // the first range are backlog_start.
    const std::vector<std::string> values = {read.backlog_start->ToDateTimeString(), read.last->ToDateTimeString(),
                                             read.from->ToDateTimeString(), read.to->ToDateTimeString()};
    const std::size_t max_rows = MaxUploadRows();
    std::size_t total = 0;
    // Records are numbered from 1 within each commonId, across files.
    std::string previous_id;
    int index = 1;
    for (const auto& file : read.files) {
        if (total >= max_rows) break;
        if (read.chosen.count(*file) == 0) continue;
        if (!InitDataBaseFile(*file)) {
            read.whole = false;
            continue;
        }
        try {
            SelectRows(row_text, values, [&](const MeasurementLogDataInfo& row) {
                if (row.commonId.empty() || row.time.empty()) return true;
                // Rows with ids A, A, B get the numbers 1, 2, 1. A row that yields no record takes
                // no number and does not count toward the limit, so the numbers have no gaps.
                if (row.commonId != previous_id) {
                    previous_id = row.commonId;
                    index = 1;
                }
                auto record = row.ToSummaryRecordElement(index, tag_);
                if (!record) return true;
                list.push_back(std::move(record));
                ++index;
                ++total;
                return total < max_rows;
            });
            if (total >= max_rows) LoggerLog::Debug(tag_, "data insert stop max data");
        } catch (const std::exception& e) {
            ReportFailure(tag_, "GetSummaryDataFromDateAndNotSent DB err. [", e, false, " file:" + *file);
            MoveOnIfInUse(*file, FaultOf(e, *file));
            read.whole = false;
        }
    }
    return total;
}

// Returns how many records were marked in at least one file. The records are only borrowed through
// raw pointers, so the list must stay unchanged during the call; null entries are passed over.
std::size_t SummaryDatabaseBase::UdSummDatInSent(const RecordList& records) {
    // The records of each date, marked in one transaction per file.
    std::map<std::string, std::vector<const SummaryRecordElement*>> by_date;
    std::map<std::string, std::unique_ptr<TimeStamp>> days;
    for (const auto& record : records) {
        if (!record) continue;
        const std::string key = record->Time().FormatUtc("%Y%m%d");
        if (days.count(key) == 0) days[key] = std::make_unique<TimeStamp>(record->Time());
        by_date[key].push_back(record.get());
    }
    // The value as the record carried it (cut toward zero and held to 32
    // bits, no number as 0) and its power of ten: a row rewritten while the
    // records were with the server stays unsent.
    const std::string text = "UPDATE " + kTable + " SET " + kSummaryColumnSent + " = 1 WHERE " +
                             kSummaryColumnCommonId + " = ? AND " + kSummaryColumnTime + " = ? AND MAX(-2147483648, " +
                             "MIN(2147483647, CAST(IFNULL(" + kSummaryColumnValue + ", 0) AS INTEGER))) = ? AND " +
                             kSummaryColumnFs + " = ?";
    std::size_t marked = 0;
    Poco::Mutex::ScopedLock lock(Mutex());
    if (!by_date.empty()) LoggerLog::Debug(tag_, "UdSummDatInSent. [" + text + "]");
    for (const auto& date : by_date) {
        // Each row is marked in the file of its date that holds it; a record
        // counts once, even when an older copy of its row sits in another
        // file of the date too.
        std::vector<bool> done(date.second.size(), false);
        // A record is tried in each file of its date, even after a match, so a second copy with
        // the same value is marked too and not uploaded again.
        for (const std::string& path : GetDayFilePaths(*days[date.first])) {
            if (!InitDataBaseFile(path)) continue;
            try {
                std::string common_id;
                std::string time;
                std::int32_t value = 0;
                std::int32_t fs = 0;
                // Matches are noted in a copy, which replaces done only after the transaction has
                // ended without an exception. If the file fails, its matches are dropped and those
                // of earlier files remain.
                std::vector<bool> changed = done;
                Poco::Data::Statement update(session_.Get());
                // use binds the variables by reference: the assignments in the loop below supply
                // the values of each execute, so the four variables must outlive the statement.
                update << text, use(common_id), use(time), use(value), use(fs);
                RunInTransaction(session_.Get(), [&] {
                    for (std::size_t i = 0; i < date.second.size(); ++i) {
                        const SummaryRecordElement* record = date.second[i];
                        common_id = record->CommonId();
                        time = record->Time().ToDateTimeString();
                        // Compared with the stored value cut to an integer: a stored 12.9 matches
                        // 12, and -3.7 matches -3. If the row was rewritten as 14.2 in the
                        // meantime, nothing matches and it stays unsent.
                        value = record->Value();
                        fs = record->Fs();
                        if (update.execute() > 0) changed[i] = true;
                    }
                    return true;
                });
                done = std::move(changed);
            } catch (const std::exception& e) {
                // The rows of this file stay unsent for the next upload; the
                // other files of the date are still marked.
                ReportFailure(tag_, "UdSummDatInSent err. [", e, true);
                MoveOnIfInUse(path, FaultOf(e, path));
            }
        }
        marked += static_cast<std::size_t>(std::count(done.begin(), done.end(), true));
    }
    return marked;
}

// Reads sent and unsent rows alike, from the files only; rows still in the cache are not among
// them. An empty common_id means all ids.
void SummaryDatabaseBase::ReadRange(const std::string& operation, const TimeStamp& from, const TimeStamp& to,
                                    const std::string& common_id, RecordList& list) {
    std::string text = "SELECT " + ColumnList() + " FROM " + kTable + " WHERE ";
    std::vector<std::string> values;
    if (!common_id.empty()) {
        text += kSummaryColumnCommonId + " = ? AND ";
        values.push_back(common_id);
    }
    text += kSummaryColumnTime + " BETWEEN ? AND ? ORDER BY " + kSummaryColumnCommonId + " ASC, " +
            kSummaryColumnTime + " ASC";
    values.push_back(from.ToDateTimeString());
    values.push_back(to.ToDateTimeString());
    // Numbers run on over ids and files here, unlike in the upload read, and only a row that gave
    // a record uses one up.
    int index = 0;
    SelectFromDayFiles(operation, from, to, text, values, [&](const MeasurementLogDataInfo& row) {
        if (row.time.empty()) return true;
        auto record = row.ToSummaryRecordElement(index + 1, tag_);
        if (record) {
            list.push_back(std::move(record));
            ++index;
        }
        return true;
    });
}

// Runs one query over each day file from the first date to the last. The callback runs with the
// lock held. A file that cannot be opened or read is passed over, and rows it delivered before
// failing have already been handed on.
void SummaryDatabaseBase::SelectFromDayFiles(const std::string& operation, const TimeStamp& from,
                                             const TimeStamp& to, const std::string& text,
                                             const std::vector<std::string>& values,
                                             const std::function<bool(const MeasurementLogDataInfo&)>& on_row) {
    Poco::Mutex::ScopedLock lock(Mutex());
    PathList files;
    GetAllDayFilePathList(from, to, files);
    bool stopped = false;
    for (const auto& file : files) {
        if (stopped) break;
        if (!InitDataBaseFile(*file)) continue;
        try {
            SelectRows(text, values, [&](const MeasurementLogDataInfo& row) {
                // SelectRows ends only the current file, so the stop is remembered here for the
                // loop over the files.
                stopped = !on_row(row);
                return !stopped;
            });
        } catch (const std::exception& e) {
            ReportFailure(tag_, operation + " DB err. [", e, false, " file:" + *file);
            MoveOnIfInUse(*file, FaultOf(e, *file));
        }
    }
}

void SummaryDatabaseBase::GetSummaryDataFromDateAndId(const TimeStamp& from, const TimeStamp& to,
                                                      const std::string& common_id, RecordList& list) {
    ReadRange("GetSummaryDataFromDateAndId", from, to, common_id, list);
}

void SummaryDatabaseBase::GetSummaryDataFromDate(const TimeStamp& from, const TimeStamp& to, RecordList& list) {
    ReadRange("GetSummaryDataFromDate", from, to, "", list);
}

bool SummaryDatabaseBase::HasSummaryRowAt(const TimeStamp& time) {
    const std::string text =
        "SELECT " + ColumnList() + " FROM " + kTable + " WHERE " + kSummaryColumnTime + " = ? LIMIT 1";
    bool found = false;
    // With the same time at both ends only the files of that one date are searched, and the first
    // row found ends the search.
    SelectFromDayFiles("HasSummaryRowAt", time, time, text, {time.ToDateTimeString()},
                       [&found](const MeasurementLogDataInfo& row) {
                           found = !row.time.empty();
                           return !found;
                       });
    return found;
}

bool SummaryDatabaseBase::HasSummaryData(const TimeStamp& from, const TimeStamp& to) {
    return !TimeStamp::ListDays(from, to)->empty();
}

// ---- Files ----

bool SummaryDatabaseBase::InitDataBaseFile(const std::string& path) { return session_.Open(path); }

void SummaryDatabaseBase::CloseDataBaseFile() { session_.Close(); }

std::string SummaryDatabaseBase::DateKey(const SummaryCacheRow& row) { return row.Time().substr(0, kDateLength); }

// Makes one group per date text in ascending order, which the map gives because the text starts
// with the year. Each group has the key that selects its rows and the day that selects its file.
std::vector<SummaryDatabaseBase::DateGroup> SummaryDatabaseBase::GroupByDate(const RowList& rows) const {
    // The first row's time text of each date.
    std::map<std::string, const std::string*> first_times;
    // emplace keeps the first time of a date and ignores the later ones. The pointer outlives the
    // loop's row, so Time() must return a text that lies in rows itself, and rows must not change
    // before the second loop ends.
    for (const SummaryCacheRow row : rows) first_times.emplace(DateKey(row), &row.Time());
    std::vector<DateGroup> groups;
    for (const auto& entry : first_times) {
        DateGroup group;
        group.key = entry.first;
        try {
            group.day = TimeStamp::DayStart(*TimeStamp::ParseDateTime(*entry.second), 0);
        } catch (const Poco::Exception&) {
            // A time that cannot be parsed sends its group to the file of the last write's day, so
            // such rows are still written and do not stay in the cache for good.
            group.day = TimeStamp::DayStart(*last_write_, 0);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// The anchors matter: without them a name that merely contains a day file's name, such as SQLite's
// "measurement_log_20240101.db-journal", would count as a day file.
bool SummaryDatabaseBase::IsDayFileName(const std::string& name) {
    static const Poco::RegularExpression expression("^" + kDayFilePattern + "$");
    return expression.match(name);
}

std::string SummaryDatabaseBase::GetDataBaseFilePath(const TimeStamp& time) {
    return GetNewestDtNumFilePath(Folder() + "/" + DayFileName(kFileBase, time));
}

void SummaryDatabaseBase::GetDataBaseFilePathList(const TimeStamp& from, const TimeStamp& to, PathList& list) {
    const auto days = TimeStamp::ListDays(from, to);
    for (const auto& day : *days) list.push_back(std::make_shared<std::string>(GetDataBaseFilePath(*day)));
}

// Gives all files of the date, oldest first, and at least one path: when the date has no file yet,
// the answer is where it would be made. GetParentPath must end in a separator, since names are
// appended to it directly.
std::vector<std::string> SummaryDatabaseBase::GetDayFilePaths(const TimeStamp& time) {
    const std::string plain = Folder() + "/" + DayFileName(kFileBase, time);
    const std::string name = FileUtil::GetFileName(plain);
    const std::string folder = FileUtil::GetParentPath(plain);
    std::vector<std::string> paths;
    // Sorted by byte value: the plain file, then the numbered ones by number.
    for (const std::string& found : FileUtil::ListFilesContaining(folder, name.substr(0, name.size() - 3))) {
        if (IsDayFileName(found)) paths.push_back(folder + found);
    }
    if (paths.empty()) paths.push_back(GetNewestDtNumFilePath(plain));
    return paths;
}

void SummaryDatabaseBase::GetAllDayFilePathList(const TimeStamp& from, const TimeStamp& to, PathList& list) {
    const auto days = TimeStamp::ListDays(from, to);
    for (const auto& day : *days) {
        for (std::string& path : GetDayFilePaths(*day)) list.push_back(std::make_shared<std::string>(std::move(path)));
    }
}

void SummaryDatabaseBase::MoveOnIfInUse(const std::string& path, DatabaseManager::Fault fault) {
    // Only a file that cannot be opened or is corrupt: a full card or a
    // lock would fail the next file just the same.
    if (fault != DatabaseManager::Fault::kFile) return;
    const std::string name = FileUtil::GetFileName(path);
    // Brings a numbered name back to the plain one, as the search for the newest file starts from
    // there: "measurement_log_20240101_2.db" becomes "measurement_log_20240101.db".
    const std::string plain =
        name.size() == kNumberedNameLength ? name.substr(0, kNumberPosition - 1) + ".db" : name;
    // Only the date's newest file needs a successor. If the plain file is corrupt but "_1" exists,
    // writes already go to "_1" and nothing is made. The paths are compared as text, so both must
    // be built from the same folder form.
    if (GetNewestDtNumFilePath(FileUtil::GetParentPath(path) + plain) == path) CreateDataNumberDatabase(path);
}

// With the plain file, "_1" and "_2" in the folder the answer is "_2". A path whose name is not of
// the plain length, such as a numbered one, comes back unchanged, and so does a plain one for
// which no file exists.
std::string SummaryDatabaseBase::GetNewestDtNumFilePath(const std::string& path) {
    const std::string name = FileUtil::GetFileName(path);
    if (name.size() != kPlainNameLength) return path;
    const std::string folder = FileUtil::GetParentPath(path);
    const std::vector<std::string> names = FileUtil::ListFilesContaining(folder, name.substr(0, name.size() - 3));
    // Sorted by byte value: "." before "_", so the plain file comes first
    // and the numbered files follow in the order of their number.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        // The search goes by part of the name and also finds SQLite's side files such as
        // "-journal" or "-wal"; the two lengths keep those out.
        if (it->size() == kPlainNameLength || it->size() == kNumberedNameLength) return folder + *it;
    }
    return path;
}

// Names the successor of the date's newest file without creating it. In each case where no
// successor can be formed the current path is returned, so callers always get a usable path.
std::string SummaryDatabaseBase::CreateDtNumFilePath(const TimeStamp& time) {
    const std::string current = GetDataBaseFilePath(time);
    const std::string folder = FileUtil::GetParentPath(current);
    const std::string name = FileUtil::GetFileName(current);
    std::string answer = current;
    if (name.size() == kPlainNameLength) {
        if (name.find(".db") == std::string::npos) {
            LoggerLog::Error(tag_, "CreateDtNumFilePath no extension err. [" + name + "]");
        } else {
            const std::vector<std::string> parts = StringUtil::Split(name, '.');
            if (parts.size() == 2) {
                answer = folder + parts[0] + "_1." + parts[1];
            } else {
                LoggerLog::Error(tag_, "CreateDtNumFilePath extension num err. [" + name + "]");
            }
        }
    } else if (name.size() == kNumberedNameLength) {
        std::int32_t error = 0;
        // For "measurement_log_20240101_3.db" the digit 3 gives 4; below, the last two characters
        // "_3" are cut from the stem and "_4" is added. After 9 there is no next name and the
        // current path stays.
        const std::int32_t number = StringUtil::ToIntWithBase(name.substr(kNumberPosition, 1), &error, 10) + 1;
        if (error != 0 || number > kLastNumber) {
            LoggerLog::Error(tag_, "CreateDtNumFilePath err.[" + std::to_string(error) + "] num[" +
                                       std::to_string(number) + "]");
        } else {
            const std::vector<std::string> parts = StringUtil::Split(name, '.');
            if (parts.size() == 2) {
                answer = folder + parts[0].substr(0, parts[0].size() - 2) + "_" + std::to_string(number) + "." +
                         parts[1];
            } else {
                LoggerLog::Error(tag_, "CreateDtNumFilePath extension num err. [" + name + "]");
            }
        }
    } else {
        LoggerLog::Error(tag_, "CreateDtNumFilePath file size err. [" + name + "]");
    }
    if (answer != current) LoggerLog::Debug(tag_, "CreateDtNumFilePath chg file path. [" + current + "]->[" + answer + "]");
    return answer;
}

// Finds the date from the file's name alone, for callers that hold only a path, and then moves
// that date on to its next numbered file. True means that the name held a date, not that the new
// file was opened.
bool SummaryDatabaseBase::CreateDataNumberDatabase(const std::string& path) {
    const std::string name = FileUtil::GetFileName(path);
    static const Poco::RegularExpression expression(kDayFilePattern);
    Poco::RegularExpression::MatchVec groups;
    // The result counts the whole match and the groups, so at least 2 means the date group is
    // there; the number's group may be missing, as in a plain name.
    if (expression.match(name, 0, groups) < 2) {
        LoggerLog::Error(tag_, "CreateDataNumberDatabase not mutch err. [" + name + "]");
        return false;
    }
    // The whole match is replaced by its date group: "measurement_log_20240101_1.db" becomes
    // "20240101", and with "000000" added it is parsed as midnight of that day.
    const std::string replaced = name.substr(0, groups[0].offset) + name.substr(groups[1].offset, groups[1].length) +
                                 name.substr(groups[0].offset + groups[0].length);
    std::unique_ptr<TimeStamp> date;
    try {
        date = TimeStamp::ParseCompact(replaced + "000000");
    } catch (const Poco::Exception&) {
        LoggerLog::Error(tag_, "CreateDataNumberDatabase conv time err. [" + replaced + "]");
        return false;
    }
    SwitchToNumberedFile(*date);
    return true;
}

// The retention calls back so that the shared session lets go of its file; the next read or write
// opens what it needs again.
void SummaryDatabaseBase::DeleteOldDataBaseFile() {
    Poco::Mutex::ScopedLock lock(Mutex());
    retention_.Run(FileUtil::GetInstance()->GetSummaryDbDirPath(), [this](const std::string&) {
        // No session may stay on a file that goes.
        CloseDataBaseFile();
    });
}

bool SummaryDatabaseBase::MakeRoom() {
    // The internal flash holds only the copies of the outage: nothing of
    // it may go to make room.
    if (!on_card_) return false;
    Poco::Mutex::ScopedLock lock(Mutex());
    return retention_.MakeRoom(Folder(), [this](const std::string&) { CloseDataBaseFile(); }, true);
}

void SummaryDatabaseBase::SetFreeSpaceProbe(std::shared_ptr<FreeSpaceProbe> probe) {
    Poco::Mutex::ScopedLock lock(Mutex());
    retention_.SetFreeSpaceProbe(std::move(probe));
}

// ---- State ----

std::size_t SummaryDatabaseBase::CachedRowCount() {
    Poco::Mutex::ScopedLock lock(Mutex());
    return cache_.size();
}

// Handed out by value under the lock, so the caller can go through the rows without holding it.
SummaryDatabaseBase::RowList SummaryDatabaseBase::CachedRows() {
    Poco::Mutex::ScopedLock lock(Mutex());
    return cache_;
}

std::string SummaryDatabaseBase::OldestCachedTime() {
    Poco::Mutex::ScopedLock lock(Mutex());
    const std::string* oldest = nullptr;
    for (const SummaryCacheRow row : cache_) {
        // Times are compared as text, which follows time because the year comes first. Rows
        // without a time are passed over, and a cache without any time gives an empty string.
        if (!row.Time().empty() && (oldest == nullptr || row.Time() < *oldest)) oldest = &row.Time();
    }
    return oldest != nullptr ? *oldest : std::string();
}

std::unique_ptr<TimeStamp> SummaryDatabaseBase::GetLastWriteTime() {
    Poco::Mutex::ScopedLock lock(Mutex());
    // A copy, because a successful write replaces the object behind last_write_ and a reference
    // would not survive it.
    return std::make_unique<TimeStamp>(*last_write_);
}

}  // namespace orvf
