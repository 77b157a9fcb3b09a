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

HistoryFileSession::Layout HistoryLayout() {
    HistoryFileSession::Layout layout;
    layout.tag = kTag;
    layout.folder = [] { return FileUtil::GetInstance()->GetOCHistoryDbDirPath(); };
    layout.file_base = kTable;
    layout.table = kTable;
    layout.time_column = kOcHistoryColumnDate;
    layout.create_table = "CREATE TABLE IF NOT EXISTS " + kTable + " (" + kOcHistoryColumnDate + " VARCHAR(23), " +
                          kOcHistoryColumnRate + " INTEGER, " + kOcHistoryColumnSent + " BOOLEAN DEFAULT 0, PRIMARY KEY(" +
                          kOcHistoryColumnDate + "))";
    layout.open_error = "InitDataBaseFile create DB err. [";
    layout.four_columns_are_old = true;
    return layout;
}

std::string InsertText(bool ignore_stored) {
    return std::string("INSERT ") + (ignore_stored ? "OR IGNORE " : "") + "INTO " + kTable + " (" +
           kOcHistoryColumnDate + ", " + kOcHistoryColumnRate + ", " + kOcHistoryColumnSent + ") VALUES (?, ?, ?)";
}

bool IsKept(const OutputControlHistoryData& row) { return !row.date.empty() && row.rate >= 0 && row.rate <= 100; }

}  // namespace

OCHistoryDatabase::OCHistoryDatabase() : history_(HistoryLayout()), last_write_(TimeStamp::Now()) { DeleteOldOCHistory(); }

OCHistoryDatabase::~OCHistoryDatabase() = default;

OCHistoryDatabase* OCHistoryDatabase::GetInstance() { return Singleton<OCHistoryDatabase>::Get(); }

void OCHistoryDatabase::ResetInstanceForTest() { Singleton<OCHistoryDatabase>::Reset(); }

// ---- File ----

std::string OCHistoryDatabase::GetDataBaseFilePath() const { return history_.GetDataBaseFilePath(); }

std::string OCHistoryDatabase::GetRenameDataBaseFilePath(const TimeStamp& stamp) const {
    return history_.GetRenameDataBaseFilePath(stamp);
}

bool OCHistoryDatabase::InitDataBaseFile(const std::string& path) { return history_.InitDataBaseFile(path); }

bool OCHistoryDatabase::IsUpdateDatabase() { return history_.IsUpdateDatabase(); }

void OCHistoryDatabase::DeleteOldOCHistory() {
    history_.DeleteOlderThan(LoggerSettingXmlManager::GetInstance()->GetOutputControlHistoryRetensionCycle(),
                             "DeleteOldOCHistory");
}

bool OCHistoryDatabase::DeleteAllOCHistory() { return history_.DeleteAll(); }

// ---- Rows of output control ----

bool OCHistoryDatabase::InsertOutputControlHistory(const RowList& rows) {
    if (rows.empty()) return true;
    return history_.Run(false, "InsertOutputControlHistory write DB err. [", "]", [&](Poco::Data::Session& session) {
        const bool written = RunInTransaction(session, [&] {
            for (const auto& row : rows) {
                if (!row) continue;
                Poco::Data::Statement insert(session);
                insert << InsertText(false), bind(row->date), bind(row->rate), bind(row->sent ? 1 : 0);
                if (insert.execute() == 0) return false;
            }
            return true;
        });
        if (!written) LoggerLog::Error(kTag, "InsertOutputControlHistory write DB err. ");
        return written;
    });
}

// ---- Reads ----

void OCHistoryDatabase::SelectNewest(const std::string& operation, const std::string& condition, int limit,
                                     RowList& rows) {
    history_.Run(true, operation + " read DB err. [", "]", [&](Poco::Data::Session& session) {
        OutputControlHistoryData row;
        Poco::Data::Statement select(session);
        select << "SELECT " + kOcHistoryColumnDate + ", " + kOcHistoryColumnRate + ", " + kOcHistoryColumnSent +
                      " FROM " + kTable + condition + " ORDER BY " + kOcHistoryColumnDate + " DESC LIMIT ?",
            into(row.date), into(row.rate), into(row.sent), bind(limit);
        StepRows(select, [&] {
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
    SelectNewest("SelectOutputControlHistorySentFlagFalse", " WHERE " + kOcHistoryColumnSent + " = 0", kReadLimit,
                 rows);
}

// ---- Sent flags ----

bool OCHistoryDatabase::UpdateSentFlag(const RowList& rows, bool sent) {
    if (rows.empty()) return true;
    return history_.Run(true, "UpdateSentFlag write DB err. [", "]", [&](Poco::Data::Session& session) {
        return RunInTransaction(session, [&] {
            for (const auto& row : rows) {
                if (!row) continue;
                Poco::Data::Statement update(session);
                update << "UPDATE " + kTable + " SET " + kOcHistoryColumnSent + " = ? WHERE " + kOcHistoryColumnDate +
                              " = ? AND " + kOcHistoryColumnRate + " = ?",
                    bind(sent ? 1 : 0), bind(row->date), bind(row->rate);
                update.execute();
            }
            return true;
        });
    });
}

// ---- Averaged rows ----

void OCHistoryDatabase::AddRateSample(int sample) {
    Poco::Mutex::ScopedLock lock(history_.Mutex());
    rate_sum_ += static_cast<std::uint64_t>(static_cast<std::int64_t>(sample));
    ++sample_count_;
}

void OCHistoryDatabase::CacheAverageRate(const std::shared_ptr<TimeStamp>& period) {
    Poco::Mutex::ScopedLock lock(history_.Mutex());
    if (sample_count_ == 0) {
        rate_sum_ = 0;
        return;
    }
    const std::uint64_t average = rate_sum_ / sample_count_;
    if (period) AddCacheData(*period, static_cast<int>(average), false);
    rate_sum_ = 0;
    sample_count_ = 0;
}

bool OCHistoryDatabase::AddCacheData(const TimeStamp& time, int rate, bool sent) {
    Poco::Mutex::ScopedLock lock(history_.Mutex());
    auto row = std::make_shared<OutputControlHistoryData>();
    row->date = time.ToDateTimeString();
    row->rate = rate;
    row->sent = sent;
    cache_.push_back(std::move(row));
    return true;
}

void OCHistoryDatabase::StartOutputControlHistoryData(std::unique_ptr<TimeStamp> period) {
    if (!period) return;
    Poco::Mutex::ScopedLock lock(history_.Mutex());
    // The rows of one UTC date are written before the next date's first.
    if (!period->IsSameDay(*last_write_)) WriteCacheData(std::make_unique<TimeStamp>(*period));
}

void OCHistoryDatabase::EndOutputControlHistoryData(std::unique_ptr<TimeStamp> period, bool force) {
    if (!period) return;
    Poco::Mutex::ScopedLock lock(history_.Mutex());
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
    Poco::Mutex::ScopedLock lock(history_.Mutex());
    if (cache_.empty()) return true;
    const bool written = history_.Run(false, "WriteCacheData write DB err. [", "]", [&](Poco::Data::Session& session) {
        return RunInTransaction(session, [&] {
            for (const auto& row : cache_) {
                Poco::Data::Statement insert(session);
                insert << InsertText(true), bind(row->date), bind(row->rate), bind(row->sent ? 1 : 0);
                // A period stored before (a clock set back, a restart within
                // the same second) must not hold back the others.
                if (insert.execute() == 0) LoggerLog::Warning(kTag, "WriteCacheData date exists. skip [" + row->date + "]");
            }
            return true;
        });
    });
    if (!written) return false;
    cache_.clear();
    if (stamp) last_write_ = std::move(stamp);
    LoggerLog::Info(kTag, "WriteCacheLogDat write success.");
    return true;
}

std::size_t OCHistoryDatabase::CachedRowCountForTest() {
    Poco::Mutex::ScopedLock lock(history_.Mutex());
    return cache_.size();
}

}  // namespace orvf
