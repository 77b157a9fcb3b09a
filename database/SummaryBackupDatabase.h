#pragma once

#include <string>

#include "database/SummaryDatabaseBase.h"
#include "foundation/Singleton.h"

namespace orvf {

class TimeStamp;

// The summary database's twin on the internal flash
// ("/var/local/marulahome/Database/Summary"), which keeps the summaries
// while mains power is down and database writes to the storage card are
// switched off: at a power failure the summary database copies its day
// files here and hands over the rows it has not written; the last summary
// of the outage writes into these copies; when the summary cycle starts
// again the summary database copies them back to the card.
//
// Same table, file names, cache and operations as the summary database,
// logged under "SummBkDB", and written whatever the write switch says. Its
// row cache holds what the summary database has not written yet: every row
// the summary database caches is cached here too, and each write of the
// summary database leaves here only the rows it could not write, so the
// cache never grows while the card takes the rows.
class SummaryBackupDatabase : public SummaryDatabaseBase {
public:
    ~SummaryBackupDatabase() override;

    static SummaryBackupDatabase* GetInstance();
    static void ResetInstanceForTest();

    // A row the summary database cached (the same object, unchanged by both).
    void AddCachedRow(const SummaryCacheRows::Entry& row);
    // Power failure: the summary database's last-write time and unwritten
    // rows (the same row objects) replace this class's.
    void SetCacheData(const TimeStamp& last_write, const RowList& rows);
    // After a write of the summary database: the cache becomes the rows the
    // summary database still holds unwritten; the last-write time stays.
    void MirrorCache(const RowList& unwritten);
    // Copies one backup file to the card's summary folder and removes it
    // once the copy is on the card; a file whose copy failed stays. The
    // summary database must hold no session on the card's file of that name
    // (its own recovery closes it), or it would go on in the replaced file.
    void RecoverDataBaseFile(const std::string& path);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    SummaryBackupDatabase();
};

}  // namespace orvf
