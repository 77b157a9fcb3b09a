/*
 * Reads the daemon's single row of schedule-update information into a record that the caller owns.
 * The read takes the session's mutex, opens the file, selects into local variables and copies them
 * to the record only once a plant id has been found. Standard exceptions are reported here and go
 * no further.
 */
#include "database/OutputControlUpdateScheduleInfoDatabase.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <exception>

#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;

const std::string kTag = "OCtlSUSInfDB";
const std::string kTable = "output_control_schedule_update_info";

}  // namespace

OutputControlUpdateScheduleInfoDatabase::OutputControlUpdateScheduleInfoDatabase()
    : session_(kTag, "Init DBFl err. [", nullptr, DatabaseSession::Options::ForeignFile()) {}

OutputControlUpdateScheduleInfoDatabase::~OutputControlUpdateScheduleInfoDatabase() = default;

OutputControlUpdateScheduleInfoDatabase* OutputControlUpdateScheduleInfoDatabase::GetInstance() {
    return Singleton<OutputControlUpdateScheduleInfoDatabase>::Get();
}

void OutputControlUpdateScheduleInfoDatabase::ResetInstanceForTest() {
    Singleton<OutputControlUpdateScheduleInfoDatabase>::Reset();
}

std::string OutputControlUpdateScheduleInfoDatabase::GetDataBaseFilePath() {
    // The file is named after its table, so changing the table constant also changes which file is
    // opened.
    return FileUtil::GetInstance()->GetOutputControlDbDirPath() + "/" + kTable + ".db";
}

bool OutputControlUpdateScheduleInfoDatabase::InitDataBaseFile(const std::string& path) { return session_.Open(path); }

// Nothing is returned, so a caller should pass a record with an empty plant id: an id that is
// still empty afterwards means that no information was read.
void OutputControlUpdateScheduleInfoDatabase::GetUpdateScheduleInfo(OutputControlUpdateScheduleInfoData& info) {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!InitDataBaseFile(GetDataBaseFilePath())) return;
    try {
        // The select fills locals, not the record, so a failing select leaves the caller's values
        // alone.
        std::string plant_id;
        std::string last_update;
        std::string next_update;
        int fixed_flag = 0;
        bool need_update = false;
        // The daemon keeps one row; a second one fails the read.
        session_.Get() << "SELECT " + kOcScheduleInfoColumnPlantId + ", " + kOcScheduleInfoColumnLastUpdateTime +
                              ", " + kOcScheduleInfoColumnNextUpdateTime + ", " +
                              kOcScheduleInfoColumnFixedScheduleUpdateFlag + ", " +
                              kOcScheduleInfoColumnIsNeedUpdateFixedSchedule + " FROM " + kTable,
            into(plant_id), into(last_update), into(next_update), into(fixed_flag), into(need_update), now;
        // With no row the string keeps its initial empty value, so this one test covers both an
        // empty table and a row without an id.
        if (plant_id.empty()) return;
        info.plantId = plant_id;
        // A row without its last update time reads as the epoch, which the
        // readers take for "none", rather than as the time of this read.
        if (last_update.empty()) last_update = TimeStamp(std::int64_t{0}).ToDateTimeString();
        info.lastUpdateTime = *TimeStamp::ParseDateTime(last_update);
        // Replacing the text, not the parsed time, keeps one parsing path for both cases; the
        // debug line below then shows the epoch's text, not an empty one.
        if (next_update.empty()) next_update = TimeStamp(std::int64_t{0}).ToDateTimeString();
        info.nextUpdateTime = *TimeStamp::ParseDateTime(next_update);
        info.fixedScheduleUpdateFlag = fixed_flag;
        info.isNeedUpdateFixedSchedule = need_update;
        LoggerLog::Debug(kTag, "DB plant_id:" + plant_id);
        LoggerLog::Debug(kTag, "DB last_update_time:" + last_update);
        LoggerLog::Debug(kTag, "DB next_update_time:" + next_update);
        LoggerLog::Debug(kTag, "DB fixed_schedule_update_flag:" + std::to_string(fixed_flag));
        LoggerLog::Debug(kTag, "DB is_need_update_fixed_schedule:" + std::to_string(need_update ? 1 : 0));
    } catch (const std::exception& e) {
        ReportFailure(kTag, "Get DB err. [", e, true);
    }
}

}  // namespace orvf
