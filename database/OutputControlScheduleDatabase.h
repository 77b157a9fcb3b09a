#pragma once

#include <string>
#include <vector>

#include "database/DatabaseSession.h"
#include "database/EpochRateDatabase.h"
#include "database/OutputControlScheduleData.h"
#include "foundation/Singleton.h"

namespace orvf {

class TimeStamp;

// The output-control schedule ("output_control_schedule.db", table
// output_control_schedule) that the output-control daemon keeps: one entry
// per start time (whole epoch seconds, 64-bit) with its control rate and its
// sent flag. The file, its folder and its table are the daemon's: this class
// never makes any of them (a missing file fails the open) and writes only
// the sent flags, and only of the entries that were uploaded.
//
// The session, once open, is kept for the life of the object. Every
// operation takes the class lock for its whole run; while database writes
// are switched off the file is not reached. SQLite's file locks keep this
// process and the daemon apart.
class OutputControlScheduleDatabase : public EpochRateDatabase {
public:
    using EntryList = std::vector<OutputControlScheduleData>;

    // Unsent entries before this start (2020-01-01 00:00:00 UTC) are never
    // handed out.
    static constexpr std::int64_t kFirstUnsentTime = 1577836800;

    ~OutputControlScheduleDatabase() override;

    static OutputControlScheduleDatabase* GetInstance();
    static void ResetInstanceForTest();

    // The entries from `from` to `to` (whole seconds, both included), by
    // start time.
    EntryList GetOCtlSDBFromDate(const TimeStamp& from, const TimeStamp& to);
    // The unsent entries from 2020 on, by start time.
    EntryList GetUnsentOCtlSDB();
    // Sets the flag of each given entry that still has the start time and
    // rate given; an entry the daemon changed meanwhile stays as it is. True
    // when the update ran (also when none matched or none was given).
    bool UdSentFlag(const EntryList& entries, bool sent);

    bool InitDataBaseFile(const std::string& path);
    std::string GetDataBaseFilePath();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    OutputControlScheduleDatabase();

    // The entries of the select (its condition after WHERE, with the bounds
    // bound in order), those before `lowest` skipped.
    EntryList Select(const std::string& operation, const std::string& condition,
                     const std::vector<std::int64_t>& bounds, std::int64_t lowest, std::int64_t highest);

    DatabaseSession session_;
};

}  // namespace orvf
