#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/HistoryDatabase.h"
#include "database/OutputControlHistoryData.h"
#include "foundation/Singleton.h"

namespace orvf {

class TimeStamp;

// The output-control history: the output rates applied to the power
// conditioning systems, kept in one file ("output_control_history.db", table
// output_control_history keyed by the time text) for the upload to the cloud
// server.
//
// Output control inserts a row whenever its rate changes. Self-consumption
// control hands in every rate it applies as a sample; each summary period's
// samples are averaged (remainder dropped) into a row of an in-memory cache,
// which is written in one transaction every SummaryDBWriteInterval minutes,
// at each change of UTC date and when forced. A cached row whose time is
// already stored is skipped with a warning; the rest of the cache is still
// written. Rows older than OutputControlHistoryRetensionCycle days go when
// the instance is built; a file of an older table layout is moved aside
// under its dated name and replaced by a fresh one.
//
// Sent flags are set only on the rows that were uploaded, matched by their
// time and rate. Every operation takes the class lock for its whole run;
// while database writes are switched off the file is not reached, but the
// samples and the cache go on in memory.
class OCHistoryDatabase : public HistoryDatabase {
public:
    using RowList = std::vector<std::shared_ptr<OutputControlHistoryData>>;

    ~OCHistoryDatabase() override;

    static OCHistoryDatabase* GetInstance();
    static void ResetInstanceForTest();

    // ---- Rows of output control ----
    // All rows in one transaction, or none: true when every row was inserted
    // or there was none. A row whose time is already stored fails the call.
    bool InsertOutputControlHistory(const RowList& rows);

    // ---- Reads (appended to the caller's list; a missing file reads nothing
    // and is not created; rows without a time or with a rate outside 0 to 100
    // are skipped) ----
    // The newest row.
    void GetLatestOutputControlHistory(RowList& rows);
    // The 1000 newest rows, newest first.
    void SelectOutputControlHistory(RowList& rows);
    // The 1000 newest unsent rows, newest first.
    void SelectOutputControlHistorySentFlagFalse(RowList& rows);

    // ---- Sent flags ----
    // Sets the flag on each given row still holding the time and rate given.
    // True when the update ran (also when no row matched or none was given);
    // false without a file.
    bool UpdateSentFlag(const RowList& rows, bool sent);
    // Empties the table (the cache and the samples stay); true when the rows
    // are gone or there is no file.
    bool DeleteAllOCHistory();

    // ---- Averaged rows of self-consumption control ----
    void AddRateSample(int sample);
    // The running period's average as a cached row of the stamp; nothing
    // without samples. Starts the next period.
    void CacheAverageRate(const std::shared_ptr<TimeStamp>& period);
    // At each summary period, before the average: on a new UTC date the
    // cache is written first.
    void StartOutputControlHistoryData(std::unique_ptr<TimeStamp> period);
    // At each summary period, after the average: writes the cache once the
    // interval has passed since the last write, or when forced.
    void EndOutputControlHistoryData(std::unique_ptr<TimeStamp> period, bool force);
    // Writes the cache in one transaction; the stamp becomes the last-write
    // time. True when written or empty; on failure the cache is kept.
    bool WriteCacheData(std::unique_ptr<TimeStamp> stamp);
    bool AddCacheData(const TimeStamp& time, int rate, bool sent);

    // Deletes the rows older than the retention (at construction).
    void DeleteOldOCHistory();

    // Tests: the rows waiting in the cache.
    std::size_t CachedRowCountForTest();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    OCHistoryDatabase();

    // The newest rows of the select (its condition after WHERE, or none).
    // kept_only: the query itself leaves out the rows that are not kept.
    void SelectNewest(const std::string& operation, const std::string& condition, int limit, RowList& rows,
                      bool kept_only = false);

    // Inserts the rows; a row whose time is stored asks unchanged.
    bool InsertRows(const std::string& operation, const RowList& rows, bool ignore_stored,
                    const UnchangedRow& unchanged);

    RowList cache_;
    std::uint64_t rate_sum_ = 0;
    std::uint64_t sample_count_ = 0;
    std::unique_ptr<TimeStamp> last_write_;
};

}  // namespace orvf
