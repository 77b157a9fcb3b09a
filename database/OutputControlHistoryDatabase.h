#pragma once

#include <string>
#include <vector>

#include "database/DatabaseSession.h"
#include "database/DayFileRetention.h"
#include "database/EpochRateDatabase.h"
#include "database/OutputControlHistoryDayData.h"

namespace orvf {

class TimeStamp;

// An output-control history kept in one file per UTC date
// ("output_control_history_%Y%m%d.db" in the output-control history folder,
// table output_control_history keyed by the time in epoch seconds), with
// range reads, the unsent rows of the last week, the sent flags of uploaded
// rows and the 90-day expiry. The history the daemon uploads is the single
// file of OCHistoryDatabase; no part of the daemon builds this class.
//
// Every operation takes the class lock for its whole run. While database
// writes are switched off no day file is reached.
class OutputControlHistoryDatabase : public EpochRateDatabase {
public:
    using RowList = std::vector<OutputControlHistoryDayData>;

    OutputControlHistoryDatabase();
    ~OutputControlHistoryDatabase() override;

    // The rows of [from, to] (whole seconds), by time, read from the day file
    // of every date of the range (a missing one is made). A file that fails
    // ends the read with the rows gathered so far.
    RowList GetOCtlHisDBFromDate(const TimeStamp& from, const TimeStamp& to);
    // The unsent rows of the day files from seven days before today through
    // today, by time.
    RowList GetUnsentOCtlHisDB();
    // Writes the row into the day file of its time, replacing a row of the
    // same second.
    bool InsertHisDat(const TimeStamp& time, int control_rate, bool sent);
    // Marks sent each given row still holding the time and rate given. False
    // when none was given or an error was raised.
    bool UdHisDat(const RowList& rows);
    // The retention of the day files: those that hold no unsent row and are
    // dated 90 days or more before the newest date holding sent rows (today
    // at the latest) go; then, while the medium is short of space, the
    // oldest go, each logged with its unsent rows.
    void DeleteOldDataBaseFile();
    // The probe of the medium's room (the file system's by default).
    void SetFreeSpaceProbe(std::shared_ptr<FreeSpaceProbe> probe);

    bool InitDBFl(const std::string& path);
    std::string GetDataBaseFilePath(const TimeStamp& stamp);
    // Appends the day-file path of every UTC date from from's to to's.
    void GetDataBaseFilePathList(const TimeStamp& from, const TimeStamp& to, std::vector<std::string>& paths);

private:
    // The rows of the select over the day files of [from, to]; the condition
    // follows WHERE, its values bound in order.
    RowList Select(const std::string& operation, const TimeStamp& from, const TimeStamp& to,
                   const std::string& condition, const std::vector<std::int64_t>& values);

    DatabaseSession session_;
    DayFileRetention retention_;
};

}  // namespace orvf
