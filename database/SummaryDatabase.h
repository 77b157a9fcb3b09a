#pragma once

#include "foundation/Singleton.h"

namespace orvf {

// The measurement summaries, one SQLite file per UTC day.
// Stand-in: the least its callers need until the real class replaces it.
// There are no summaries.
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
    template <class T, SingletonReset Mode>
    friend class Singleton;

    SummaryDatabase() = default;
};

}  // namespace orvf
