#include "database/OutputControlUpdateScheduleInfoDatabase.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include "core/SystemErrorManager.h"
#include "database/OutputControlUpdateScheduleInfoData.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

const std::string kTag = "OCtlSUSInfDB";
const std::string kFileName = "output_control_schedule_update_info.db";
constexpr std::size_t kSessionTimeoutSeconds = 60;

// A time text of the table; throws for any other form, as a database error.
std::unique_ptr<TimeStamp> ParseTime(const std::string& text) {
    std::unique_ptr<TimeStamp> time = TimeStamp::ParseDateTime(text);
    if (!time) throw Poco::DataFormatException("time text", text);
    return time;
}

}  // namespace

OutputControlUpdateScheduleInfoDatabase::OutputControlUpdateScheduleInfoDatabase() {
    Poco::Data::SQLite::Connector::registerConnector();
}

OutputControlUpdateScheduleInfoDatabase::~OutputControlUpdateScheduleInfoDatabase() {
    session_.reset();
    Poco::Data::SQLite::Connector::unregisterConnector();
}

OutputControlUpdateScheduleInfoDatabase* OutputControlUpdateScheduleInfoDatabase::GetInstance() {
    return Singleton<OutputControlUpdateScheduleInfoDatabase>::Get();
}

void OutputControlUpdateScheduleInfoDatabase::ResetInstanceForTest() {
    Singleton<OutputControlUpdateScheduleInfoDatabase>::Reset();
}

std::string OutputControlUpdateScheduleInfoDatabase::GetDataBaseFilePath() const {
    return FileUtil::GetInstance()->GetOutputControlDbDirPath() + "/" + kFileName;
}

bool OutputControlUpdateScheduleInfoDatabase::InitDataBaseFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return InitLocked(path);
}

bool OutputControlUpdateScheduleInfoDatabase::InitLocked(const std::string& path) {
    if (!FileUtil::GetInstance()->IsDbWriteEnable()) {
        LoggerLog::Verbose(kTag, path + " write disable");
        return false;
    }
    if (session_) return true;
    try {
        // The daemon makes the file: a missing one is not created here.
        if (!FileUtil::Exists(path)) throw Poco::FileNotFoundException(path);
        session_ = std::make_unique<Poco::Data::Session>("SQLite", path, kSessionTimeoutSeconds);
        return true;
    } catch (const Poco::Exception& e) {
        SystemErrorManager::GetInstance()->DetectDBError();
        LoggerLog::Error(kTag, "Init DBFl err. [" + e.displayText() + "]");
    }
    return false;
}

void OutputControlUpdateScheduleInfoDatabase::GetUpdateScheduleInfo(OutputControlUpdateScheduleInfoData& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!InitLocked(GetDataBaseFilePath())) return;
    try {
        Poco::Data::Statement select(*session_);
        select << "SELECT plantId, lastUpdateTime, nextUpdateTime, fixedScheduleUpdateFlag, "
                  "isNeedUpdateFixedSchedule FROM output_control_schedule_update_info";
        select.execute();
        Poco::Data::RecordSet rows(select);
        if (rows.rowCount() == 0) return;
        if (rows.rowCount() > 1) throw Poco::DataException("more than one update information row");
        const auto text = [&rows](std::size_t column) {
            return rows.value(column, 0).isEmpty() ? std::string() : rows.value(column, 0).convert<std::string>();
        };
        const std::string plant_id = text(0);
        if (plant_id.empty()) return;
        record.plantId = plant_id;
        const std::string last_text = text(1);
        record.lastUpdateTime = ParseTime(last_text);
        std::string next_text = text(2);
        if (next_text.empty()) next_text = TimeStamp(static_cast<std::int64_t>(0)).ToDateTimeString();
        record.nextUpdateTime = ParseTime(next_text);
        const auto& flag = rows.value(3, 0);
        const auto& need = rows.value(4, 0);
        record.fixedScheduleUpdateFlag = flag.isEmpty() ? 0 : flag.convert<std::int32_t>();
        record.isNeedUpdateFixedSchedule = need.isEmpty() ? false : need.convert<std::int32_t>() != 0;
        LoggerLog::Debug(kTag, "DB plant_id:" + plant_id);
        LoggerLog::Debug(kTag, "DB last_update_time:" + last_text);
        LoggerLog::Debug(kTag, "DB next_update_time:" + next_text);
        LoggerLog::Debug(kTag, "DB fixed_schedule_update_flag:" + std::to_string(record.fixedScheduleUpdateFlag));
        LoggerLog::Debug(kTag, "DB is_need_update_fixed_schedule:" +
                                   std::to_string(record.isNeedUpdateFixedSchedule ? 1 : 0));
    } catch (const Poco::Exception& e) {
        SystemErrorManager::GetInstance()->DetectDBError();
        LoggerLog::Error(kTag, "Get DB err. [" + e.displayText() + "]");
    }
}

}  // namespace orvf
