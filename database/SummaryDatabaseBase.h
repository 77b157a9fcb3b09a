#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Timestamp.h>

#include "database/DatabaseManager.h"
#include "database/DatabaseSession.h"
#include "database/DayFileRetention.h"
#include "database/MeasurementLogDataInfo.h"
#include "database/SummaryCacheRow.h"
#include "database/SummaryCacheRowMaker.h"
#include "database/SummaryCacheRows.h"

namespace orvf {

class SummaryRecordElement;
class TimeStamp;

// The measurement summaries in day files: what the summary database on the
// storage card and its backup on the internal flash share. Both keep one
// table measurement_log (one row per value and summary time, the same key
// replacing the row) in one SQLite file per UTC date of one folder, named
// "measurement_log_%Y%m%d.db"; when a date's file fails, a numbered file
// "measurement_log_%Y%m%d_N.db" (N 1 to 9) takes its place, and of a date's
// files the newest is the one in use for writing. A failure may be brief (a
// full card, a lock held by another process) and leave unsent rows behind
// in the older files of the date, so the reads and the sent marks visit
// every file of a date, oldest first.
//
// Summarised rows are kept in a row cache and written in one transaction
// per date, each row into the file of its own date and in the order of the
// table's key: every SummaryDBWriteInterval minutes, when forced, and when
// the summary time reaches a new UTC date. A write that fails keeps every
// row it could not write. A file that cannot be opened or is no sound
// database moves its date to the next numbered file, which the next write
// uses; a card without room moves nothing (the next file would fail as
// well): the oldest day files of the card go to make room and the write is
// tried once more.
//
// The day files follow the retention rule (RetentionRule): 90 days,
// judged against the newest date that holds sent rows, and never a file
// that still holds unsent rows, except when the card is short of space.
//
// The upload reads unsent rows within a budget and marks sent exactly the
// rows the server took. Every public operation takes the class lock for its
// whole run; the expiry and the path operations touch only the file system.
class SummaryDatabaseBase : public DatabaseManager {
public:
    // The cache grows by tens of thousands of rows between two writes (two
    // summaries of every value of the plant at the first write after a
    // start): the rows in shared blocks, the lists of both databases runs
    // of them.
    using RowList = SummaryCacheRows;
    using RecordList = std::vector<std::shared_ptr<SummaryRecordElement>>;
    using PathList = std::vector<std::shared_ptr<std::string>>;

    // The most records one upload read hands out.
    static constexpr std::size_t kMaxUploadRows = 5000;
    // kMaxUploadRows, unless a test set another cap.
    static std::size_t MaxUploadRows();
    // Tests only: the cap of every upload read from now on, so that a
    // backlog of several uploads needs a tenth of the rows; 0 puts
    // kMaxUploadRows back.
    static void SetMaxUploadRowsForTest(std::size_t rows);

    ~SummaryDatabaseBase() override;

    // ---- Row cache ----
    // Caches one summarised row (value already times 10 to the fs); true.
    virtual bool AddCacheLogDat(const TimeStamp& time, const std::string& physical_id, const std::string& branch_no,
                                double value, const std::string& value_id, std::int32_t scale, std::int32_t fs,
                                std::int32_t device_id);
    // Start of a summary cycle: on a new UTC date the cache is written first.
    virtual void StartSumm(std::unique_ptr<TimeStamp> time);
    // End of a summary cycle: writes the cache once the write interval has
    // passed since the last write, or when forced.
    void EndSumm(std::unique_ptr<TimeStamp> time, bool force);
    // Writes the cache, each row into the file of its date, one transaction
    // per date. On success the cache is empty and the time is the new
    // last-write time; otherwise the rows not written stay cached.
    virtual bool WriteCacheLogDat(std::unique_ptr<TimeStamp> time);
    // One row into the file of the time's date, outside any transaction.
    bool InsertSummDat(const TimeStamp& time, const std::shared_ptr<MeasurementLogDataInfo>& row);

    // ---- Upload reads and sent flags ----
    // Unsent rows of [from, to] in full, and unsent rows from backlog_start
    // up to from, oldest first, in whole groups of one summary time while
    // the budget lasts; at most kMaxUploadRows records in all, ordered by
    // commonId then time and numbered from 1 within each commonId. Answers
    // the time of the last backlog group taken (backlog_start when none).
    // read_whole (when given): false when a day file could not be opened or
    // read, so that its unsent rows are not taken for passed.
    std::unique_ptr<TimeStamp> GetSummaryDataFromDateAndNotSent(const TimeStamp& from, const TimeStamp& to,
                                                                const TimeStamp& backlog_start, std::int32_t budget,
                                                                RecordList& list, bool* read_whole = nullptr);
    // Marks sent exactly the rows of the records (by commonId and time, and
    // only while the row still holds the value and fs the record carried),
    // so that a row the records do not hold (one over the cap, one written
    // or rewritten while they were with the server) stays unsent. One
    // transaction per day file. The rows marked.
    std::size_t UdSummDatInSent(const RecordList& records);
    // The rows of [from, to] of one commonId (every row for ""), numbered
    // from 1 over the call.
    void GetSummaryDataFromDateAndId(const TimeStamp& from, const TimeStamp& to, const std::string& common_id,
                                     RecordList& list);
    void GetSummaryDataFromDate(const TimeStamp& from, const TimeStamp& to, RecordList& list);
    // Whether [from, to] names at least one date; opens nothing.
    bool HasSummaryData(const TimeStamp& from, const TimeStamp& to);
    // Whether a day file holds a row of this time. Reads at most one row:
    // a plant's summary is tens of thousands of them.
    bool HasSummaryRowAt(const TimeStamp& time);

    // ---- Files ----
    bool InitDataBaseFile(const std::string& path);
    // Closes the session, e.g. before its file is copied over.
    void CloseDataBaseFile();
    // The file in use of the time's UTC date.
    std::string GetDataBaseFilePath(const TimeStamp& time);
    // Appends the file in use of every UTC date of [from, to], oldest first.
    void GetDataBaseFilePathList(const TimeStamp& from, const TimeStamp& to, PathList& list);
    // Every file of the time's UTC date present, the plain file first and
    // the numbered ones by their number; the file in use when none is.
    std::vector<std::string> GetDayFilePaths(const TimeStamp& time);
    // Appends GetDayFilePaths of every UTC date of [from, to], oldest first.
    void GetAllDayFilePathList(const TimeStamp& from, const TimeStamp& to, PathList& list);
    // The file in use of the date of a plain day file's path.
    std::string GetNewestDtNumFilePath(const std::string& path);
    // The next numbered file of the time's date (the file numbered 9 stays).
    std::string CreateDtNumFilePath(const TimeStamp& time);
    // Moves the date of a failing file to its next numbered file.
    bool CreateDataNumberDatabase(const std::string& path);
    // The retention of the card's summary day files: those that hold no
    // unsent row and are dated 90 days or more before the newest date
    // holding sent rows (today at the latest) go; then, while the card is
    // short of space, the oldest go, each logged with its unsent rows.
    void DeleteOldDataBaseFile();
    // The card's oldest day files go to make room (at least one); true when
    // one went. Nothing goes from the internal flash.
    bool MakeRoom();
    // The probe of the card's room (the file system's by default).
    void SetFreeSpaceProbe(std::shared_ptr<FreeSpaceProbe> probe);

    // ---- State, for the power work and for tests ----
    std::size_t CachedRowCount();
    RowList CachedRows();
    // The least time text of the cached rows ("" when none), without a copy
    // of the cache.
    std::string OldestCachedTime();
    std::unique_ptr<TimeStamp> GetLastWriteTime();

protected:
    // folder: the folder of the day files (created on use);
    // follow_write_switch: false for the internal flash, written while the
    // card is switched off; verbose: V lines for each write step, as the
    // backup logs them.
    SummaryDatabaseBase(std::string tag, std::function<std::string()> folder, bool follow_write_switch, bool verbose);

    const std::string& Tag() const { return tag_; }
    // The class lock: held by every operation on the cache, the last-write
    // time and the session.
    Poco::Mutex& Mutex() { return session_.Mutex(); }
    std::string Folder() const { return folder_(); }
    // Under the lock.
    RowList& Cache() { return cache_; }
    const TimeStamp& LastWrite() const { return *last_write_; }
    void SetLastWrite(const TimeStamp& time);

    // "measurement_log_20240101_1.db": its length and where its number stands.
    static constexpr std::size_t kNumberedNameLength = 29;
    static constexpr std::size_t kNumberPosition = 25;

    // Whether the name is a day file (plain or numbered) of this class.
    static bool IsDayFileName(const std::string& name);
    // One UTC date of the rows: the rows whose time text starts with the
    // key. Only the dates are listed: a copy of the rows' pointers would be
    // hundreds of kilobytes at the moment of the write's high-water mark.
    struct DateGroup {
        std::string key;                 // the date part of the time text
        std::unique_ptr<TimeStamp> day;  // 00:00 UTC of the date
    };
    // Under the lock: the dates of the rows' time texts, in order; a text
    // that is no time counts for the last write's date.
    std::vector<DateGroup> GroupByDate(const RowList& rows) const;
    // The date key of a row: the date part of its time text.
    static std::string DateKey(const SummaryCacheRow& row);
    // Under the lock: a new unsent row of the values.
    SummaryCacheRows::Entry MakeRow(const TimeStamp& time, const std::string& physical_id,
                                                   const std::string& branch_no, double value,
                                                   const std::string& value_id, std::int32_t scale, std::int32_t fs,
                                                   std::int32_t device_id);

private:
    enum class FileWrite { kWritten, kWriteDisabled, kFailed, kNoRoom };

    // The rows of the date key, in the order of the table's key, into the
    // file in use of the day in one transaction.
    FileWrite WriteRows(const TimeStamp& day, const RowList& rows, const std::string& key);
    // What a write's failure leads to: a file that cannot be opened or is
    // corrupt moves the day on to its next numbered file.
    FileWrite AfterFailure(DatabaseManager::Fault fault, const TimeStamp& day);
    // The places (SummaryCacheRows::ForEachPlace) of the rows of the date
    // key, by commonId, then time, then place.
    static std::vector<std::uint32_t> SortedByKey(const RowList& rows, const std::string& key);
    // The next numbered file of the day, opened (and so made) at once.
    void SwitchToNumberedFile(const TimeStamp& day);
    // Moves the date of a file that failed on to its next numbered file,
    // but only when the file is the one in use (an older file of the date
    // that fails has no writing to move) and the fault is the file's own.
    void MoveOnIfInUse(const std::string& path, DatabaseManager::Fault fault);
    // One upload read under way: its window, its backlog and budget, the
    // day files it visits and those that hold rows it takes.
    struct UnsentRead {
        const TimeStamp* from = nullptr;
        const TimeStamp* to = nullptr;
        const TimeStamp* backlog_start = nullptr;
        std::int32_t budget = 0;
        PathList files;
        std::set<std::string> chosen;
        // The time of the last backlog group taken.
        std::unique_ptr<TimeStamp> last;
        // False once a file could not be opened or read.
        bool whole = true;
    };
    // First pass: counts the unsent rows of each summary time, file by
    // file, and chooses the files that hold rows of the window or of the
    // backlog groups the budget takes.
    void ChooseUnsentFiles(UnsentRead& read);
    // Whether the group of `count` unsent rows of that time is taken: in
    // the window, or a backlog group while the budget lasts (counted in
    // `used`, and moving read.last on).
    static bool TakeUnsentGroup(UnsentRead& read, const std::string& time, std::int64_t count, std::int64_t& used);
    // Second pass: the rows taken, from the chosen files, as records; at
    // most MaxUploadRows. The number of records.
    std::size_t ReadUnsentRows(UnsentRead& read, RecordList& list);
    // Reads the ten columns of a select on the open session one row at a
    // time, while on_row answers true; the values are bound in order.
    // Exceptions pass on.
    void SelectRows(const std::string& text, const std::vector<std::string>& values,
                    const std::function<bool(const MeasurementLogDataInfo&)>& on_row);
    // SelectRows over every day file of [from, to] in turn, under the class
    // lock, until on_row answers false; a file that fails is reported under
    // the operation's name and left behind.
    void SelectFromDayFiles(const std::string& operation, const TimeStamp& from, const TimeStamp& to,
                            const std::string& text, const std::vector<std::string>& values,
                            const std::function<bool(const MeasurementLogDataInfo&)>& on_row);
    // The range reads of GetSummaryDataFromDate(AndId).
    void ReadRange(const std::string& operation, const TimeStamp& from, const TimeStamp& to,
                   const std::string& common_id, RecordList& list);

    const std::string tag_;
    const std::function<std::string()> folder_;
    const bool verbose_;
    // The card's summary database (not the flash's): only it makes room.
    const bool on_card_;
    DatabaseSession session_;
    DayFileRetention retention_;
    RowList cache_;
    std::unique_ptr<TimeStamp> last_write_;
    // Makes the rows this database caches (for the card's database, the
    // rows its backup caches too).
    SummaryCacheRowMaker row_maker_;
};

}  // namespace orvf
