#include "database/SummaryDatabase.h"

#include <map>
#include <utility>
#include <vector>

#include "database/SqliteFileCopy.h"
#include "database/SummaryBackupDatabase.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

const std::string kTag = "SummDB";
// Made in the flash folder once a power-off backup copied its files: only
// then are they copied back.
const std::string kMarkerName = "success";
// The names a file may take on the card: plain, then numbered 1 to 9.
constexpr int kNameCount = 10;
const std::string kTableName = "measurement_log";

}  // namespace

SummaryDatabase::SummaryDatabase()
    : SummaryDatabaseBase(
          kTag, [] { return FileUtil::GetInstance()->GetSummaryDbDirPath(); }, true,
          false),
      expiry_time_(TimeStamp::Now()) {}

SummaryDatabase::~SummaryDatabase() = default;

SummaryDatabase* SummaryDatabase::GetInstance() { return Singleton<SummaryDatabase>::Get(); }

void SummaryDatabase::ResetInstanceForTest() { Singleton<SummaryDatabase>::Reset(); }

bool SummaryDatabase::AddCacheLogDat(const TimeStamp& time, const std::string& physical_id,
                                     const std::string& branch_no, double value, const std::string& value_id,
                                     std::int32_t scale, std::int32_t fs, std::int32_t device_id) {
    Poco::Mutex::ScopedLock lock(Mutex());
    // One row object for both caches: neither changes it.
    auto row = MakeRow(time, physical_id, branch_no, value, value_id, scale, fs, device_id);
    Cache().push_back(row);
    SummaryBackupDatabase::GetInstance()->AddCachedRow(row);
    return true;
}

void SummaryDatabase::StartSumm(std::unique_ptr<TimeStamp> time) {
    if (!time) return;
    Poco::Mutex::ScopedLock lock(Mutex());
    const bool new_date = !expiry_time_->IsSameDay(*time);
    SummaryDatabaseBase::StartSumm(std::make_unique<TimeStamp>(*time));
    if (new_date) {
        // A file going now may be the one the session is on.
        CloseDataBaseFile();
        DeleteOldDataBaseFile();
        expiry_time_ = std::move(time);
    }
}

bool SummaryDatabase::WriteCacheLogDat(std::unique_ptr<TimeStamp> time) {
    Poco::Mutex::ScopedLock lock(Mutex());
    const bool written = SummaryDatabaseBase::WriteCacheLogDat(std::move(time));
    SummaryBackupDatabase::GetInstance()->MirrorCache(Cache());
    return written;
}

bool SummaryDatabase::BackupSummaryDatabase() {
    const std::unique_ptr<TimeStamp> now = TimeStamp::Now();
    const std::string folder = FileUtil::GetSummaryBackupDbDirPath();
    const std::string marker = folder + "/" + kMarkerName;
    Poco::Mutex::ScopedLock lock(Mutex());
    SummaryBackupDatabase* backup = SummaryBackupDatabase::GetInstance();
    // No session may stay on a file that is copied or replaced.
    CloseDataBaseFile();
    backup->CloseDataBaseFile();
    if (!FileUtil::Exists(marker)) {
        // Left by a backup whose copies failed: never recovered as they are,
        // and copied back under a later marker they would replace the card's
        // files of their dates with the few rows they hold.
        FileUtil::RemoveAllFiles(folder);
    }

    // Today's file, then the files the unwritten rows go into.
    std::vector<std::unique_ptr<TimeStamp>> days;
    std::map<std::string, bool> seen;
    const auto add_day = [&](std::unique_ptr<TimeStamp> day) {
        if (seen.emplace(day->FormatUtc("%Y%m%d"), true).second) days.push_back(std::move(day));
    };
    add_day(TimeStamp::DayStart(*now, 0));
    add_day(TimeStamp::DayStart(LastWrite(), 0));
    for (DateGroup& group : GroupByDate(Cache())) add_day(std::move(group.day));

    bool copied = true;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const std::string source = GetDataBaseFilePath(*days[i]);
        const std::string destination = folder + "/" + FileUtil::GetFileName(source);
        LoggerLog::Debug(kTag, std::string(i == 0 ? "suumary db copy. src[" : "suumary db copy. casch src[") + source +
                                   "] dst[" + destination + "]");
        std::string failure;
        switch (SqliteFileCopy::Copy(source, destination, &failure)) {
            case SqliteFileCopy::Result::kCopied:
                break;
            case SqliteFileCopy::Result::kNoSource:
                // No file of that date yet: the outage rows make one.
                LoggerLog::Debug(kTag, "suumary db no file. [" + source + "]");
                break;
            case SqliteFileCopy::Result::kFailed:
                LoggerLog::Error(kTag, "suumary db copy err. [" + failure + "] file:" + source);
                copied = false;
                break;
        }
    }
    if (!copied) return false;

    backup->SetCacheData(LastWrite(), Cache());
    const bool created = FileUtil::CreateFile(marker);
    LoggerLog::Debug(kTag, std::string(created ? "create success file. file[" : "create failed success file. file[") +
                               marker + "]");
    return created;
}

void SummaryDatabase::RecoverSummaryDatabase() {
    const std::string folder = FileUtil::GetSummaryBackupDbDirPath();
    const std::string card = FileUtil::GetInstance()->GetSummaryDbDirPath();
    // Every copy runs under this lock, so none is on its way now: a
    // temporary copy in either folder was left by a process killed during
    // one (a day file's worth of card space, never used again).
    Poco::Mutex::ScopedLock lock(Mutex());
    for (const std::string& place : {card, folder}) {
        SqliteFileCopy::RemoveInterruptedCopies(place, &SummaryDatabaseBase::IsDayFileName, kTag);
    }
    if (!FileUtil::Exists(folder + "/" + kMarkerName)) {
        LoggerLog::Info(kTag, "summary database no recovery.");
        return;
    }
    std::vector<std::string> names;
    for (const std::string& name : FileUtil::ListFilesContaining(folder, "measurement_log")) {
        if (IsDayFileName(name)) names.push_back(name);
    }
    if (names.empty()) {
        LoggerLog::Info(kTag, "summary backup no database file.");
        return;
    }

    // The card's files change underneath any session on them.
    CloseDataBaseFile();
    SummaryBackupDatabase::GetInstance()->CloseDataBaseFile();
    std::vector<std::string> copied;
    std::vector<std::string> left;
    for (const std::string& name : names) {
        const std::string source = folder + "/" + name;
        const std::string stem = StringUtil::Split(name, '.')[0];
        const bool numbered = name.size() == kNumberedNameLength;
        const std::string base = card + "/" + (numbered ? stem.substr(0, stem.size() - 2) : stem);
        int number = numbered ? name[kNumberPosition] - '0' : 0;
        std::string destination = card + "/" + name;
        bool done = false;
        while (number < kNameCount) {
            std::string failure;
            // Merged, not copied over: rows the card took after the flash
            // copy was made (when an earlier recovery failed, say) stay, and
            // a row on both keeps the card's values.
            if (SqliteFileCopy::Merge(source, destination, kTableName, &failure) == SqliteFileCopy::Result::kCopied) {
                LoggerLog::Info(kTag, "suumary db recovery success. src[" + source + "] dst[" + destination + "]");
                done = true;
                break;
            }
            LoggerLog::Info(kTag, "suumary db recovery failed. src[" + source + "] dst[" + destination + "]");
            LoggerLog::Debug(kTag, "recovery copy err. [" + failure + "]");
            ++number;
            destination = base + "_" + std::to_string(number) + ".db";
        }
        (done ? copied : left).push_back(source);
    }
    // Every copy is on the card now: only then do the flash copies go.
    if (left.empty()) {
        FileUtil::RemoveAllFiles(folder);
        return;
    }
    // What could not be copied has its rows nowhere else: it stays, with
    // the marker, for the next start.
    for (const std::string& source : copied) FileUtil::RemoveFile(source, false);
    for (const std::string& source : left) LoggerLog::Error(kTag, "summary backup kept. [" + source + "]");
}

}  // namespace orvf
