#pragma once

#include "database/StatusLogData.h"

#include <memory>

namespace orvf {

class TimeStamp;

// The status log, one SQLite file per UTC day. Stand-in: there is no status
// log yet, so every read finds nothing; the database subsystem fills it in.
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
    StatusLogDataBase() = default;
};

}  // namespace orvf
