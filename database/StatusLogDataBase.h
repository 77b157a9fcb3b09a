#pragma once

#include "database/StatusLogData.h"

#include <memory>

#include "foundation/Singleton.h"

namespace orvf {

class TimeStamp;

// The status log, one SQLite file per UTC day.
// Stand-in: the least its callers need until the real class replaces it.
// There is no status log, so every read finds nothing.
class StatusLogDataBase {
public:
    virtual ~StatusLogDataBase();

    static StatusLogDataBase* GetInstance();
    static void ResetInstanceForTest();

    // Removes day files older than 90 days; there are none yet.
    void DeleteOldDataBaseFile();
    // The newest power-outage or power-return row in [from, to]; empty.
    std::shared_ptr<StatusLogData> GetLatestPowerOffStatusLog(const TimeStamp& from, const TimeStamp& to);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    StatusLogDataBase() = default;
};

}  // namespace orvf
