/*
 * Collects control-rate samples, averages them into rows held in memory and writes these rows to
 * the history table in batches. AddRateSample feeds the sum, CacheAverageRate turns it into a
 * cached row, and EndOutputControlHistoryData writes the cache when the interval has run out or
 * force is set; StartOutputControlHistoryData writes it earlier when the date changes. The sample
 * sum, the cache and last_write_ are shared by these calls under the class lock. For the upload,
 * unsent rows are read here and marked through UpdateSentFlag.
 */
#include "database/OCHistoryDatabase.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;

const std::string kTag = "OCHisDB";
const std::string kTable = "output_control_history";
const int kReadLimit = 1000;
const std::int64_t kMillisecondsPerMinute = 60000;

HistoryDatabase::Layout HistoryLayout() {
    HistoryDatabase::Layout layout;
    layout.tag = kTag;
    layout.folder = [] { return FileUtil::GetInstance()->GetOCHistoryDbDirPath(); };
    layout.file_base = kTable;
    layout.table = kTable;
    layout.time_column = kOcHistoryColumnDate;
    layout.sent_column = kOcHistoryColumnSent;
    // The date is the primary key, so a time can be stored only once; WriteCacheData relies on
    // that to skip periods stored before.
    layout.create_table = "CREATE TABLE IF NOT EXISTS " + kTable + " (" + kOcHistoryColumnDate + " VARCHAR(23), " +
                          kOcHistoryColumnRate + " INTEGER, " + kOcHistoryColumnSent + " BOOLEAN DEFAULT 0, PRIMARY KEY(" +
                          kOcHistoryColumnDate + "))";
    layout.open_error = "InitDataBaseFile create DB err. [";
    // Today's table has three columns, so a table of four is an older one.
    layout.four_columns_are_old = true;
    return layout;
}

constexpr int kLowestRate = 0;
constexpr int kHighestRate = 100;

// Both ends count: 0 and 100 are kept, -1 and 101 are not.
bool IsKept(const OutputControlHistoryData& row) {
    return !row.date.empty() && row.rate >= kLowestRate && row.rate <= kHighestRate;
}

}  // namespace

// last_write_ starts at now, so the first write interval counts from construction. The cleanup
// creates no file when there is none.
OCHistoryDatabase::OCHistoryDatabase() : HistoryDatabase(HistoryLayout()), last_write_(TimeStamp::Now()) {
    DeleteOldOCHistory();
}

OCHistoryDatabase::~OCHistoryDatabase() = default;

OCHistoryDatabase* OCHistoryDatabase::GetInstance() { return Singleton<OCHistoryDatabase>::Get(); }

void OCHistoryDatabase::ResetInstanceForTest() { Singleton<OCHistoryDatabase>::Reset(); }

void OCHistoryDatabase::DeleteOldOCHistory() {
    DeleteOlderThan(LoggerSettingXmlManager::GetInstance()->GetOutputControlHistoryRetensionCycle(),
                             "DeleteOldOCHistory");
}

bool OCHistoryDatabase::DeleteAllOCHistory() { return DeleteAll(); }

// ---- Rows of output control ----

bool OCHistoryDatabase::InsertOutputControlHistory(const RowList& rows) {
    // A plain INSERT is used, so a date stored before is an error here, unlike in WriteCacheData.
    // Null rows are taken out first because InsertRows dereferences each one.
    return InsertRows("InsertOutputControlHistory", Present(rows), false, [](std::size_t) {
        LoggerLog::Error(kTag, "InsertOutputControlHistory write DB err. ");
        return false;
    });
}

bool OCHistoryDatabase::InsertRows(const std::string& operation, const RowList& rows, bool ignore_stored,
                                   const UnchangedRow& unchanged) {
    const std::string text = std::string("INSERT ") + (ignore_stored ? "OR IGNORE " : "") + "INTO " + kTable + " (" +
                             kOcHistoryColumnDate + ", " + kOcHistoryColumnRate + ", " + kOcHistoryColumnSent +
                             ") VALUES (?, ?, ?)";
    return RunPerRow(false, operation + " write DB err. [", text, rows.size(),
                     [&](Poco::Data::Statement& insert, std::size_t i) {
                         insert, bind(rows[i]->date), bind(rows[i]->rate), bind(rows[i]->sent ? 1 : 0);
                     },
                     unchanged);
}

// ---- Reads ----

void OCHistoryDatabase::SelectNewest(const std::string& operation, const std::string& condition, int limit,
                                     RowList& rows, bool kept_only) {
    // Rows are appended, newest first, to what the list already holds. Without kept_only the limit
    // is applied before IsKept, so fewer rows than the limit can come back; with it the rate and
    // date tests also run in the SQL, ahead of the limit.
    Run(true, operation + " read DB err. [", "]", [&](Poco::Data::Session& session) {
        OutputControlHistoryData row;
        Poco::Data::Statement select(session);
        std::string where = condition;
        if (kept_only) {
            where = "length(" + kOcHistoryColumnDate + ") > 0 AND " + kOcHistoryColumnRate + " BETWEEN ? AND ?" +
                    (where.empty() ? "" : " AND " + where);
        }
        select << "SELECT " + kOcHistoryColumnDate + ", " + kOcHistoryColumnRate + ", " + kOcHistoryColumnSent +
                      " FROM " + kTable + (where.empty() ? "" : " WHERE " + where) + " ORDER BY " +
                      kOcHistoryColumnDate + " DESC LIMIT ?",
            into(row.date), into(row.rate), into(row.sent);
        // Placeholders are filled by position: the two rate bounds come first in the WHERE text,
        // the limit last. The condition must therefore hold no placeholder of its own.
        if (kept_only) select, bind(kLowestRate), bind(kHighestRate);
        select, bind(limit);
        StepRows(select, [&] {
            // row is overwritten by the next step, so a copy is stored.
            if (IsKept(row)) rows.push_back(std::make_shared<OutputControlHistoryData>(row));
        });
        return true;
    });
}

void OCHistoryDatabase::GetLatestOutputControlHistory(RowList& rows) {
    SelectNewest("GetLatestOutputControlHistory", "", 1, rows);
}

void OCHistoryDatabase::SelectOutputControlHistory(RowList& rows) {
    SelectNewest("SelectOutputControlHistory", "", kReadLimit, rows);
}

void OCHistoryDatabase::SelectOutputControlHistorySentFlagFalse(RowList& rows) {
    // The upload's read: rows that could never be kept take no room in it,
    // so they cannot hold the others back.
    SelectNewest("SelectOutputControlHistorySentFlagFalse", kOcHistoryColumnSent + " = 0", kReadLimit, rows, true);
}

// ---- Sent flags ----

bool OCHistoryDatabase::UpdateSentFlag(const RowList& given, bool sent) {
    const RowList rows = Present(given);
    // The rate must match too: a row stored with 50 is not marked by a given row of the same date
    // with 40.
    return RunPerRow(true, "UpdateSentFlag write DB err. [",
                     "UPDATE " + kTable + " SET " + kOcHistoryColumnSent + " = ? WHERE " + kOcHistoryColumnDate +
                         " = ? AND " + kOcHistoryColumnRate + " = ?",
                     rows.size(),
                     [&](Poco::Data::Statement& update, std::size_t i) {
                         update, bind(sent ? 1 : 0), bind(rows[i]->date), bind(rows[i]->rate);
                     },
                     nullptr);
}

// ---- Averaged rows ----

void OCHistoryDatabase::AddRateSample(int sample) {
    Poco::Mutex::ScopedLock lock(Mutex());
    rate_sum_ += static_cast<std::uint64_t>(static_cast<std::int64_t>(sample));
    ++sample_count_;
}

void OCHistoryDatabase::CacheAverageRate(const std::shared_ptr<TimeStamp>& period) {
    Poco::Mutex::ScopedLock lock(Mutex());
    // Without samples no row is made, and the division below never sees a zero count.
    if (sample_count_ == 0) {
        rate_sum_ = 0;
        return;
    }
    // The division drops the fraction: samples 50 and 51 give 101 / 2 = 50.
    const std::uint64_t average = rate_sum_ / sample_count_;
    // Without a period no row is made, yet the samples are still discarded below.
    if (period) AddCacheData(*period, static_cast<int>(average), false);
    rate_sum_ = 0;
    sample_count_ = 0;
}

bool OCHistoryDatabase::AddCacheData(const TimeStamp& time, int rate, bool sent) {
    Poco::Mutex::ScopedLock lock(Mutex());
    auto row = std::make_shared<OutputControlHistoryData>();
    row->date = time.ToDateTimeString();
    row->rate = rate;
    row->sent = sent;
    cache_.push_back(std::move(row));
    return true;
}

// The result of the write is not looked at: after a failure the cache stays and last_write_ is
// unchanged, so the next call on the new date tries again.
void OCHistoryDatabase::StartOutputControlHistoryData(std::unique_ptr<TimeStamp> period) {
    if (!period) return;
    Poco::Mutex::ScopedLock lock(Mutex());
    // The rows of one UTC date are written before the next date's first.
    if (!period->IsSameDay(*last_write_)) WriteCacheData(std::make_unique<TimeStamp>(*period));
}

void OCHistoryDatabase::EndOutputControlHistoryData(std::unique_ptr<TimeStamp> period, bool force) {
    if (!period) return;
    Poco::Mutex::ScopedLock lock(Mutex());
    // Computed in 64 bits and capped below, since milliseconds can leave the int range: 35792
    // minutes are 2147520000 ms, above INT_MAX, and become 2147483647.
    const std::int64_t interval =
        static_cast<std::int64_t>(LoggerSettingXmlManager::GetInstance()->GetSummaryDBWriteInterval()) *
        kMillisecondsPerMinute;
    if (force || last_write_->IsElapsed(static_cast<std::int32_t>(std::min<std::int64_t>(interval, INT_MAX)))) {
        WriteCacheData(std::move(period));
    } else {
        LoggerLog::Debug(kTag, "EndOutputControlHistoryData skip write log. ");
    }
}

bool OCHistoryDatabase::WriteCacheData(std::unique_ptr<TimeStamp> stamp) {
    Poco::Mutex::ScopedLock lock(Mutex());
    // An empty cache succeeds without moving last_write_, so the running interval is not restarted
    // by a write that stored nothing.
    if (cache_.empty()) return true;
    // A period stored before (a clock set back, a restart within the same
    // second) must not hold back the others.
    const bool written = InsertRows("WriteCacheData", cache_, true, [&](std::size_t i) {
        LoggerLog::Warning(kTag, "WriteCacheData date exists. skip [" + cache_[i]->date + "]");
        return true;
    });
    // The cache is cleared only after success, so after a failure its rows are tried again with
    // the next write.
    if (!written) return false;
    cache_.clear();
    if (stamp) last_write_ = std::move(stamp);
    LoggerLog::Info(kTag, "WriteCacheLogDat write success.");
    return true;
}

std::size_t OCHistoryDatabase::CachedRowCountForTest() {
    Poco::Mutex::ScopedLock lock(Mutex());
    return cache_.size();
}

}  // namespace orvf
