#include "database/ORHistoryDatabase.h"

#include <Poco/Data/Binding.h>
#include <Poco/Data/Extraction.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include <exception>

#include "core/SystemErrorManager.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;

const std::string kTag = "ORHisDB";
const std::string kTable = "ovgr_rpr_history";
const std::string kFileName = "ovgr_rpr_history.db";

void CreateTable(Poco::Data::Session& session) {
    session << "CREATE TABLE IF NOT EXISTS " + kTable + " (" + kOrHistoryColumnErrorDate + " VARCHAR(19), " +
                   kOrHistoryColumnErrorType + " INTEGER, " + kOrHistoryColumnRecoverDate + " VARCHAR(19), " +
                   kOrHistoryColumnSent + " BOOLEAN DEFAULT 0, PRIMARY KEY (" + kOrHistoryColumnErrorDate + "))",
        now;
}

// The relay history logs its failures at F, after the database report.
void ReportFatal(const std::string& text, const std::exception& e) {
    SystemErrorManager::GetInstance()->DetectDBError();
    const auto* poco = dynamic_cast<const Poco::Exception*>(&e);
    LoggerLog::Fatal(kTag, text + (poco != nullptr ? poco->displayText() : std::string(e.what())) + "]");
}

bool IsRelayType(std::int32_t type) { return type >= 1 && type <= 3; }

}  // namespace

ORHistoryDatabase::ORHistoryDatabase() : session_(kTag, "InitDataBaseFile create DB err [", &CreateTable) {}

ORHistoryDatabase::~ORHistoryDatabase() = default;

ORHistoryDatabase* ORHistoryDatabase::GetInstance() { return Singleton<ORHistoryDatabase>::Get(); }

void ORHistoryDatabase::ResetInstanceForTest() { Singleton<ORHistoryDatabase>::Reset(); }

std::string ORHistoryDatabase::GetDataBaseFilePath() {
    return FileUtil::GetInstance()->GetOvgrRprHistoryDbDirPath() + "/" + kFileName;
}

bool ORHistoryDatabase::InitDataBaseFile(const std::string& path) { return session_.Open(path); }

bool ORHistoryDatabase::InsertOvgrRprHistory(const RowList& rows) {
    if (rows.empty()) return true;
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!InitDataBaseFile(GetDataBaseFilePath())) return false;
    try {
        const bool inserted = RunInTransaction(session_.Get(), [&] {
            for (const auto& row : rows) {
                if (!row) continue;
                Poco::Data::Statement insert(session_.Get());
                std::string columns = kOrHistoryColumnErrorDate + ", " + kOrHistoryColumnErrorType + ", " +
                                      kOrHistoryColumnSent;
                std::string marks = "?, ?, ?";
                insert, bind(row->error_date), bind(row->error_type), bind(row->sent ? 1 : 0);
                // An open event keeps NULL.
                if (!row->recover_date.empty()) {
                    columns += ", " + kOrHistoryColumnRecoverDate;
                    marks += ", ?";
                    insert, bind(row->recover_date);
                }
                insert << "INSERT INTO " + kTable + " (" + columns + ") VALUES (" + marks + ")";
                if (insert.execute() == 0) return false;
            }
            return true;
        });
        if (!inserted) LoggerLog::Error(kTag, "InsertOvgrRprHistory write DB err. ");
        return inserted;
    } catch (const std::exception& e) {
        ReportFatal("InsertOvgrRprHistory write DB err [", e);
        return false;
    }
}

void ORHistoryDatabase::UpdateRecoverDateAndSentFlag(const std::shared_ptr<TimeStamp>& recover_time, bool sent) {
    CloseOpenEvents("UpdateRecoverDateAndSentFlag", std::nullopt, recover_time, sent);
}

void ORHistoryDatabase::UpdateRecoverDateAndSentFlag(std::int32_t error_type,
                                                     const std::shared_ptr<TimeStamp>& recover_time, bool sent) {
    CloseOpenEvents("UpdateRecoverDateAndSentFlag", error_type, recover_time, sent);
}

void ORHistoryDatabase::CloseOpenEvents(const std::string& operation, std::optional<std::int32_t> error_type,
                                        const std::shared_ptr<TimeStamp>& recover_time, bool sent) {
    if (!recover_time) return;
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    const std::string path = GetDataBaseFilePath();
    if (!IsExistFile(path) || !InitDataBaseFile(path)) return;
    try {
        Poco::Data::Statement update(session_.Get());
        std::string text = "UPDATE " + kTable + " SET " + kOrHistoryColumnRecoverDate + " = ?, " +
                           kOrHistoryColumnSent + " = ? WHERE " + kOrHistoryColumnRecoverDate + " IS NULL";
        update, bind(recover_time->ToDateTimeString()), bind(sent ? 1 : 0);
        if (error_type) {
            text += " AND " + kOrHistoryColumnErrorType + " = ?";
            update, bind(*error_type);
        }
        update << text;
        update.execute();
    } catch (const std::exception& e) {
        ReportFatal(operation + " write DB err. [", e);
    }
}

void ORHistoryDatabase::SelectOvgrRprHistoryNonSetRecoverDate(RowList& rows) {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    const std::string path = GetDataBaseFilePath();
    if (!IsExistFile(path) || !InitDataBaseFile(path)) return;
    try {
        OvgrRprHistoryData row;
        int sent = 0;
        Poco::Data::Statement select(session_.Get());
        select << "SELECT " + kOrHistoryColumnErrorDate + ", " + kOrHistoryColumnErrorType + ", " +
                      kOrHistoryColumnRecoverDate + ", " + kOrHistoryColumnSent + " FROM " + kTable + " WHERE " +
                      kOrHistoryColumnRecoverDate + " IS NULL ORDER BY " + kOrHistoryColumnErrorDate + " ASC",
            into(row.error_date), into(row.error_type), into(row.recover_date), into(sent);
        StepRows(select, [&] {
            if (row.error_date.empty() || !IsRelayType(row.error_type)) return;
            row.sent = sent != 0;
            rows.push_back(std::make_shared<OvgrRprHistoryData>(row));
        });
    } catch (const std::exception& e) {
        ReportFatal("SelectOvgrRprHistoryNonSetRecoverDate read DB err. [", e);
    }
}

}  // namespace orvf
