#pragma once

#include <string>

#include "database/DatabaseManager.h"
#include "database/DatabaseSession.h"
#include "database/OutputControlUpdateScheduleInfoData.h"
#include "foundation/Singleton.h"

namespace orvf {

// The schedule-update information that the output-control daemon keeps
// ("output_control_schedule_update_info.db", table
// output_control_schedule_update_info, one row): the plant's output-control
// id and the times of the last and the next schedule update. The file, its
// folder and its table are the daemon's; this class only reads them and
// never makes any of them (a missing file fails the open).
//
// The session, once open, is kept for the life of the object. Every
// operation takes the class lock for its whole run; while database writes
// are switched off the file is not reached.
class OutputControlUpdateScheduleInfoDatabase : public DatabaseManager {
public:
    ~OutputControlUpdateScheduleInfoDatabase() override;

    static OutputControlUpdateScheduleInfoDatabase* GetInstance();
    static void ResetInstanceForTest();

    // Fills the caller's record when the table holds a plant id; otherwise
    // (no row, an empty id, a failure before the id) the record stays as it
    // was. An empty next update time reads as the epoch.
    void GetUpdateScheduleInfo(OutputControlUpdateScheduleInfoData& info);

    bool InitDataBaseFile(const std::string& path);
    std::string GetDataBaseFilePath();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    OutputControlUpdateScheduleInfoDatabase();

    DatabaseSession session_;
};

}  // namespace orvf
