/*
 * Keeps summary rows in the backup folder and brings a backup file back into the summary folder
 * when asked. The cache methods replace or extend the rows held by the base class, under its
 * mutex; recovery copies the file first and removes the backup only afterwards.
 */
#include "database/SummaryBackupDatabase.h"

#include "database/SqliteFileCopy.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

const std::string kTag = "SummBkDB";

}  // namespace

SummaryBackupDatabase::SummaryBackupDatabase()
    : SummaryDatabaseBase(kTag, &FileUtil::GetSummaryBackupDbDirPath, false, true) {}

SummaryBackupDatabase::~SummaryBackupDatabase() = default;

SummaryBackupDatabase* SummaryBackupDatabase::GetInstance() { return Singleton<SummaryBackupDatabase>::Get(); }

void SummaryBackupDatabase::ResetInstanceForTest() { Singleton<SummaryBackupDatabase>::Reset(); }

void SummaryBackupDatabase::AddCachedRow(const SummaryCacheRows::Entry& row) {
    Poco::Mutex::ScopedLock lock(Mutex());
    Cache().push_back(row);
}

// The time and the rows change under one lock, so no thread that takes it sees one without the
// other.
void SummaryBackupDatabase::SetCacheData(const TimeStamp& last_write, const RowList& rows) {
    Poco::Mutex::ScopedLock lock(Mutex());
    SetLastWrite(last_write);
    Cache() = rows;
}

void SummaryBackupDatabase::MirrorCache(const RowList& unwritten) {
    Poco::Mutex::ScopedLock lock(Mutex());
    // Replaces the cache instead of adding to it, and leaves the last write time alone.
    Cache() = unwritten;
}

void SummaryBackupDatabase::RecoverDataBaseFile(const std::string& path) {
    if (!FileUtil::Exists(path)) {
        LoggerLog::Error(Tag(), "db file no exists. [" + path + "]");
        return;
    }
    const std::string destination = FileUtil::GetInstance()->GetSummaryDbDirPath() + "/" + FileUtil::GetFileName(path);
    Poco::Mutex::ScopedLock lock(Mutex());
    // The file is about to go: no session may stay on it.
    CloseDataBaseFile();
    std::string failure;
    // On failure the method returns before the removal, so the backup file stays and recovery can
    // be tried again.
    if (SqliteFileCopy::Copy(path, destination, &failure) != SqliteFileCopy::Result::kCopied) {
        LoggerLog::Error(Tag(), "db file recovery fail. [" + path + "] [" + failure + "]");
        return;
    }
    LoggerLog::Info(Tag(), "db file recovery. [" + destination + "]");
    FileUtil::RemoveFile(path, true);
}

}  // namespace orvf
