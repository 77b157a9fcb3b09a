#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "foundation/Singleton.h"

namespace Poco {
namespace Data {
class Session;
}  // namespace Data
}  // namespace Poco

namespace orvf {

class OutputControlUpdateScheduleInfoData;

// Reads the schedule-update information that the output-control daemon
// writes into "output_control_schedule_update_info.db" (one row of the table
// output_control_schedule_update_info). The daemon owns the file and its
// table: nothing here creates, inserts or changes anything.
//
// Every operation holds the class lock from the open to the last row read, so
// the one session is never used by two threads at once.
class OutputControlUpdateScheduleInfoDatabase {
public:
    virtual ~OutputControlUpdateScheduleInfoDatabase();

    static OutputControlUpdateScheduleInfoDatabase* GetInstance();
    static void ResetInstanceForTest();

    // Fills the record from the row when its plantId is not empty; with no
    // row, an empty plantId, a closed or unreadable file, or while database
    // writes are disabled, the record keeps what it held. A time text that is
    // not "%Y-%m-%d %H:%M:%S" ends the read with an error line, the plant id
    // already set; an empty next time reads as 1970-01-01 00:00:00 UTC.
    void GetUpdateScheduleInfo(OutputControlUpdateScheduleInfoData& record);

    // Opens the session once (never while database writes are disabled);
    // true when a session is open.
    bool InitDataBaseFile(const std::string& path);
    std::string GetDataBaseFilePath() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    OutputControlUpdateScheduleInfoDatabase();

    bool InitLocked(const std::string& path);

    std::mutex mutex_;
    std::unique_ptr<Poco::Data::Session> session_;
};

}  // namespace orvf
