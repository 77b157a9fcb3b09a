#pragma once

namespace orvf {

// The measurement summaries, one SQLite file per UTC day. Stand-in: there
// are no summaries yet; the database subsystem fills it in.
class SummaryDatabase {
public:
    virtual ~SummaryDatabase();

    static SummaryDatabase* GetInstance();
    static void ResetInstanceForTest();

    // Removes day files older than 90 days; there are none yet.
    void DeleteOldDataBaseFile();
    // Copies the day files to the internal flash at a power failure; false,
    // as there is nothing to copy.
    bool BackupSummaryDatabase();

private:
    SummaryDatabase() = default;
};

}  // namespace orvf
