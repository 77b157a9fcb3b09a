#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "database/DatabaseManager.h"
#include "database/DatabaseSession.h"
#include "database/DayFileRetention.h"
#include "database/StatusLogData.h"
#include "foundation/Singleton.h"
#include "message/PVXMLElement.h"

namespace orvf {

class TimeStamp;

// The status log: the daemon's journal of events (device errors and
// recoveries, communication errors, status-code changes, contact changes and
// power outages, system errors), one SQLite file per UTC date in the
// status-log folder ("status_log_%Y%m%d.db", table status_log). Every row is
// written unsent; its sent flag turns 1 once the cloud server acknowledged
// it.
//
// Every operation takes the class lock for its whole run and keeps the one
// session on the day file last used (no reuse limit). While database writes
// are switched off (power failure) every operation does nothing and answers
// its empty or false result. A framework failure is reported as the
// database system error, logged under "SLDatInf" and answered with the
// empty or false result.
class StatusLogDataBase : public DatabaseManager {
public:
    using RowList = std::vector<std::shared_ptr<StatusLogData>>;

    ~StatusLogDataBase() override;

    static StatusLogDataBase* GetInstance();
    static void ResetInstanceForTest();

    // ---- Writes ----
    // Whether a row of these keys can be stored at all: one that cannot is
    // refused whatever the state of the card.
    static bool IsStorableRow(const std::string& error_level, const std::string& physical_id);
    // One unsent row in the day file of the time. Code, detail, device name
    // and number are stored as NULL when empty. The detail, device name and
    // number are cut to their columns' sizes (255, 64 and 64 characters),
    // ending in "..." when cut. False, and nothing logged, without a time,
    // a level or a physical id.
    bool InsertStatusLog(const TimeStamp* time, const std::string& error_level, const std::string& physical_id,
                         const std::string& error_code, const std::string& error_detail,
                         const std::string& device_name, const std::string& device_number);
    // Marks sent every row of that time, level and physical id, and of that
    // code unless the code is empty. True when a row changed.
    bool UdErrRecordInSent(const TimeStamp& time, const std::string& error_level, const std::string& physical_id,
                           const std::string& error_code);
    // Marks sent exactly the given rows: those whose eight content columns
    // (all but the sent flag) equal a given row's, so that a row written
    // after the given ones were read is never marked with them. The number
    // of rows marked.
    std::size_t UdRecordsInSent(const RowList& rows);
    // Marks sent every row of [from, to] whose level is "3" (contact_rows)
    // or is not "3"; opens (and so creates) every day file of the range.
    void UdErrRecordInSentByDate(const TimeStamp& from, const TimeStamp& to, bool contact_rows);

    // ---- Reads over [from, to], in time order ----
    // Unsent rows, appended to the caller's list.
    void GetUnsentDataFromDateList(const TimeStamp& from, const TimeStamp& to, RowList& rows);
    // Unsent rows as server error elements, numbered 1, 2, 3 ...
    void GetUnsentDatFromDate(const TimeStamp& from, const TimeStamp& to, PVXMLElement::ElementList& elements);
    // Rows of any of the levels (an empty list reads nothing).
    std::vector<StatusLogData> GetDatFromDateAndLogLevel(const TimeStamp& from, const TimeStamp& to,
                                                         const std::vector<std::string>& levels);
    // Power-outage and power-return rows (level "3" with the power-outage
    // state texts); opens (and so creates) every day file of the range.
    std::vector<StatusLogData> GetStLogPowerOffLatestDate(const TimeStamp& from, const TimeStamp& to);
    // A copy of the newest power-outage or power-return row; empty when none.
    std::shared_ptr<StatusLogData> GetLatestPowerOffStatusLog(const TimeStamp& from, const TimeStamp& to);

    // ---- Files ----
    // The day file of now, of the stamp's UTC date, of every date of a range.
    std::string GetCurrentDataBaseFilePath();
    std::string GetDataBaseFilePath(const TimeStamp& stamp);
    std::vector<std::string> GetDataBaseFilePathList(const TimeStamp& from, const TimeStamp& to);
    // The retention of the day files (start-up): those that hold no unsent
    // row and are dated 90 days or more before the newest date holding sent
    // rows (today at the latest) go; then, while the card is short of space,
    // the oldest go, each logged with its unsent rows.
    void DeleteOldDataBaseFile();
    // The probe of the card's room (the file system's by default).
    void SetFreeSpaceProbe(std::shared_ptr<FreeSpaceProbe> probe);
    // Opens the session on the file and makes the table.
    bool InitDataBaseFile(const std::string& path);
    // On the open session: marks sent the rows of [from, to] whose level is
    // "3" (contact_rows) or not. True when a row changed.
    bool ExecUdErrRecordInSent(const std::string& from, const std::string& to, bool contact_rows);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    StatusLogDataBase();

    // The kept rows of one select per day file of the range; `where` holds
    // the conditions after the time range, `values` their bound values.
    // Without `create_missing` a day without a file is skipped. False when a
    // file failed (the rows gathered before it stay).
    bool SelectRows(const std::string& operation, const TimeStamp& from, const TimeStamp& to,
                    const std::string& where, const std::vector<std::string>& values, bool create_missing,
                    bool log_statement, const std::function<void(const StatusLogData&)>& on_row);

    DatabaseSession session_;
    DayFileRetention retention_;
};

}  // namespace orvf
