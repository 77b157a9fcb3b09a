#pragma once

#include <memory>

#include "database/SummaryDatabaseBase.h"
#include "foundation/Singleton.h"

namespace orvf {

class TimeStamp;

// The measurement summaries on the storage card: one SQLite file per UTC
// date in the summary folder (SummaryDatabaseBase has the files, the row
// cache and the upload reads), logged under "SummDB".
//
// Every row it caches is cached by the backup on the internal flash as
// well (SummaryBackupDatabase), and each cache write leaves there only what
// it could not write. At a power failure it copies the day files the
// outage summary will write into to the flash and hands the unwritten rows
// over; when the summary cycle starts again it merges the flash files' rows
// back into the card's files.
// The retention rule of the day files (SummaryDatabaseBase) runs at
// start-up and whenever the summary time reaches a new UTC date.
//
// Lock order: this class's lock, then the backup's; never the other way.
class SummaryDatabase : public SummaryDatabaseBase {
public:
    ~SummaryDatabase() override;

    static SummaryDatabase* GetInstance();
    static void ResetInstanceForTest();

    // Caches the row here and in the backup.
    bool AddCacheLogDat(const TimeStamp& time, const std::string& physical_id, const std::string& branch_no,
                        double value, const std::string& value_id, std::int32_t scale, std::int32_t fs,
                        std::int32_t device_id) override;
    // As the base, and the expiry when the time is on a new UTC date.
    void StartSumm(std::unique_ptr<TimeStamp> time) override;
    // As the base; the backup's cache then holds only the rows not written.
    bool WriteCacheLogDat(std::unique_ptr<TimeStamp> time) override;

    // Power failure, after database writes were switched off: copies the
    // day files of today and of every date of the cached rows to the flash
    // (a date without a file has nothing to copy), hands the cache to the
    // backup and makes the marker "success". False, with no marker and no
    // hand-over, when a file could not be copied.
    bool BackupSummaryDatabase();
    // Start of the summary cycle: first removes the temporary copies that
    // a kill during a copy left in either folder; then, with the marker,
    // merges the flash files' rows into the card's files of the same names
    // (a row the card holds keeps the card's values; a missing card file is
    // made as a copy; the next numbered name when a name fails) and empties
    // the flash folder. A file that cannot be merged under any name stays
    // on the flash with the marker, for the next start, and the card's file
    // stays as it was.
    void RecoverSummaryDatabase();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    SummaryDatabase();

    // The summary time of the last expiry.
    std::unique_ptr<TimeStamp> expiry_time_;
};

}  // namespace orvf
