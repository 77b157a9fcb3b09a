#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/DatabaseManager.h"
#include "database/DatabaseSession.h"
#include "database/OvgrRprHistoryData.h"
#include "foundation/Singleton.h"

namespace orvf {

class TimeStamp;

// The OVGR/UPR/RPR relay history: one SQLite file
// ("OvgrRprHistory/ovgr_rpr_history.db", table ovgr_rpr_history) with one
// row per relay event: detection time (the key), relay type, release time
// (NULL while the event is open) and sent flag. Open rows carry the
// backward-flow state across a restart.
// Stand-in: the least its callers need until the real class replaces it.
// It inserts events, closes open ones and reads the open ones; there is no
// retention, no upload read, no sent marking and no old-format move.
//
// Every operation takes the class lock for its whole run. While database
// writes are switched off nothing is read or written. A framework failure
// is reported as the database system error and logged at F under "ORHisDB".
class ORHistoryDatabase : public DatabaseManager {
public:
    using RowList = std::vector<std::shared_ptr<OvgrRprHistoryData>>;

    ~ORHistoryDatabase() override;

    static ORHistoryDatabase* GetInstance();
    static void ResetInstanceForTest();

    // Inserts the rows in one transaction; true when every row went in or
    // there was none. An empty recover_date is stored as NULL.
    bool InsertOvgrRprHistory(const RowList& rows);
    // Closes every open event: release time and sent flag. No file, no
    // change (and none is created).
    void UpdateRecoverDateAndSentFlag(const std::shared_ptr<TimeStamp>& recover_time, bool sent);
    // Closes the open events of one relay type.
    void UpdateRecoverDateAndSentFlag(std::int32_t error_type, const std::shared_ptr<TimeStamp>& recover_time,
                                      bool sent);
    // Appends every open event, oldest first.
    void SelectOvgrRprHistoryNonSetRecoverDate(RowList& rows);

    std::string GetDataBaseFilePath();
    // Opens the session on the file and makes the table.
    bool InitDataBaseFile(const std::string& path);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ORHistoryDatabase();

    // Both closing forms; without a type every open event closes.
    void CloseOpenEvents(const std::string& operation, std::optional<std::int32_t> error_type,
                         const std::shared_ptr<TimeStamp>& recover_time, bool sent);

    DatabaseSession session_;
};

}  // namespace orvf
