/*
 * Builds the SQL for a table of relay events and hands it to the base class, whose Run and
 * RunPerRow supply the session and the statements. An event is open while its release time is
 * NULL; CloseOpenEvents fills that time in and sets the sent flag in the same update, and
 * UpdateSentFlag later marks the rows an upload carried. The reads share Select and differ in the
 * condition, order and limit they pass. Table and column names are joined into the text, while
 * values are bound, so the bind order must follow the question marks.
 */
#include "database/ORHistoryDatabase.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;

const std::string kTag = "ORHisDB";
const std::string kTable = "ovgr_rpr_history";
const int kReadLimit = 100;
// SQLite takes a negative LIMIT as no limit, so the one query text serves bounded and unbounded
// reads.
const int kNoLimit = -1;

HistoryDatabase::Layout HistoryLayout() {
    HistoryDatabase::Layout layout;
    layout.tag = kTag;
    layout.folder = [] { return FileUtil::GetInstance()->GetOvgrRprHistoryDbDirPath(); };
    layout.file_base = kTable;
    layout.table = kTable;
    layout.time_column = kOrHistoryColumnErrorDate;
    layout.sent_column = kOrHistoryColumnSent;
    // Times are stored as text, so ORDER BY compares characters. That equals time order only while
    // all rows use the same fixed-width, year-first form.
    layout.create_table = "CREATE TABLE IF NOT EXISTS " + kTable + " (" + kOrHistoryColumnErrorDate +
                          " VARCHAR(19), " + kOrHistoryColumnErrorType + " INTEGER, " + kOrHistoryColumnRecoverDate +
                          " VARCHAR(19), " + kOrHistoryColumnSent + " BOOLEAN DEFAULT 0, PRIMARY KEY(" +
                          kOrHistoryColumnErrorDate + "))";
    layout.open_error = "InitDataBaseFile create DB err [";
    // The current table itself has four columns, so that count cannot be the sign of an old layout
    // here.
    layout.four_columns_are_old = false;
    return layout;
}

// Relies on the type codes being contiguous: 1 to 3 pass, 0 and 4 do not. Select repeats this test
// in SQL for kept_only, so the two must change together.
bool IsKept(const OvgrRprHistoryData& row) {
    return !row.error_date.empty() && row.error_type >= ORHistoryDatabase::kTypeOvgr &&
           row.error_type <= ORHistoryDatabase::kTypeUpr;
}

}  // namespace

// The base receives the layout before the body runs, so the deletion already has its table and
// time column.
ORHistoryDatabase::ORHistoryDatabase() : HistoryDatabase(HistoryLayout()) { DeleteOldORHistory(); }

ORHistoryDatabase::~ORHistoryDatabase() = default;

ORHistoryDatabase* ORHistoryDatabase::GetInstance() { return Singleton<ORHistoryDatabase>::Get(); }

void ORHistoryDatabase::ResetInstanceForTest() { Singleton<ORHistoryDatabase>::Reset(); }

void ORHistoryDatabase::DeleteOldORHistory() {
    DeleteOlderThan(LoggerSettingXmlManager::GetInstance()->GetOvgrRprHistoryRetensionCycle(),
                             "DeleteOldORHistory");
}

bool ORHistoryDatabase::DeleteAllORHistory() { return DeleteAll(); }

// ---- Events ----

bool ORHistoryDatabase::InsertOvgrRprHistory(const RowList& given) {
    // The binder indexes and dereferences this list, so the count passed on must be its size and
    // not that of the given one.
    const RowList rows = Present(given);
    return RunPerRow(false, "InsertOvgrRprHistory write DB err [",
                     "INSERT INTO " + kTable + " (" + kOrHistoryColumnErrorDate + ", " + kOrHistoryColumnErrorType +
                         ", " + kOrHistoryColumnRecoverDate + ", " + kOrHistoryColumnSent +
                         ") VALUES (?, ?, NULLIF(?, ''), ?)",
                     rows.size(),
                     [&](Poco::Data::Statement& insert, std::size_t i) {
                         // bind copies its value, which is why the temporary 1 or 0 can be passed;
                         // Poco's use would keep a reference instead.
                         insert, bind(rows[i]->error_date), bind(rows[i]->error_type), bind(rows[i]->recover_date),
                             bind(rows[i]->sent ? 1 : 0);
                     },
                     [](std::size_t) {
                         // Returning false fails the call for a row that changed nothing.
                         // UpdateSentFlag passes nullptr instead, because an update matching no
                         // row is accepted there.
                         LoggerLog::Error(kTag, "InsertOvgrRprHistory write DB err. ");
                         return false;
                     });
}

void ORHistoryDatabase::UpdateRecoverDateAndSentFlag(const std::shared_ptr<TimeStamp>& recover, bool sent) {
    CloseOpenEvents(nullptr, recover, sent);
}

void ORHistoryDatabase::UpdateRecoverDateAndSentFlag(std::int32_t type, const std::shared_ptr<TimeStamp>& recover,
                                                     bool sent) {
    CloseOpenEvents(&type, recover, sent);
}

// A null type means all types. Only rows with a NULL release time are touched, so a second call
// with a later time leaves events closed earlier as they were. This is also why the insert turns
// an empty release time into NULL: an empty text would not match IS NULL, and the event could not
// be closed here.
void ORHistoryDatabase::CloseOpenEvents(const std::int32_t* type, const std::shared_ptr<TimeStamp>& recover,
                                        bool sent) {
    if (!recover) return;
    Run(true, "UpdateRecoverDateAndSentFlag write DB err. [", "]", [&](Poco::Data::Session& session) {
        Poco::Data::Statement update(session);
        update << "UPDATE " + kTable + " SET " + kOrHistoryColumnRecoverDate + " = ?, " + kOrHistoryColumnSent +
                      " = ? WHERE " + kOrHistoryColumnRecoverDate + " IS NULL" +
                      (type != nullptr ? " AND " + kOrHistoryColumnErrorType + " = ?" : std::string()),
            bind(recover->ToDateTimeString()), bind(sent ? 1 : 0);
        // The type's placeholder exists only when a type is given and comes last, so it is bound
        // after the release time and the flag.
        if (type != nullptr) update, bind(*type);
        update.execute();
        return true;
    });
}

// ---- Reads ----

void ORHistoryDatabase::Select(const std::string& operation, const std::string& condition, const std::string& order,
                               int limit, RowList& rows, bool kept_only) {
    Run(true, operation + " read DB err. [", "]", [&](Poco::Data::Session& session) {
        // One buffer receives each fetched row in turn, so the callback has to store a copy of it.
        OvgrRprHistoryData row;
        Poco::Data::Statement select(session);
        std::string where = condition;
        // Filtering inside the query makes LIMIT count kept rows only. Without it IsKept drops
        // rows after the limit was applied: with a limit of 100 and four rows of type 0 among the
        // newest, 96 come back.
        if (kept_only) {
            where = "length(" + kOrHistoryColumnErrorDate + ") > 0 AND " + kOrHistoryColumnErrorType +
                    " BETWEEN ? AND ?" + (where.empty() ? "" : " AND " + where);
        }
        select << "SELECT " + kOrHistoryColumnErrorDate + ", " + kOrHistoryColumnErrorType + ", " +
                      kOrHistoryColumnRecoverDate + ", " + kOrHistoryColumnSent + " FROM " + kTable +
                      (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + kOrHistoryColumnErrorDate + " " +
                      order + " LIMIT ?",
            into(row.error_date), into(row.error_type), into(row.recover_date), into(row.sent);
        // These two placeholders stand ahead of the caller's condition, and the limit stands last.
        // The conditions passed in this class hold no placeholders; one that did would need its
        // values bound between the two.
        if (kept_only) select, bind(kTypeOvgr), bind(kTypeUpr);
        select, bind(limit);
        StepRows(select, [&] {
            if (IsKept(row)) rows.push_back(std::make_shared<OvgrRprHistoryData>(row));
        });
        return true;
    });
}

void ORHistoryDatabase::SelectOvgrRprHistoryNonSetRecoverDate(RowList& rows) {
    Select("SelectOvgrRprHistoryNonSetRecoverDate", kOrHistoryColumnRecoverDate + " IS NULL", "ASC",
           kNoLimit, rows);
}

void ORHistoryDatabase::GetLatestOvgrRprHistory(RowList& rows) {
    Select("GetLatestOvgrRprHistory", "", "DESC", 1, rows);
}

void ORHistoryDatabase::SelectOvgrRprHistory(RowList& rows) {
    Select("SelectOvgrRprHistory", "", "DESC", kReadLimit, rows);
}

void ORHistoryDatabase::SelectOvgrRprHistorySentFlagFalse(RowList& rows) {
    // The upload's read: rows that could never be kept take no room in it,
    // so they cannot hold the others back.
    Select("SelectOvgrRprHistorySentFlagFalse", kOrHistoryColumnSent + " = 0", "DESC", kReadLimit, rows, true);
}

// ---- Sent flags ----

bool ORHistoryDatabase::UpdateSentFlag(const RowList& given, bool sent) {
    // An open row has an empty release text in memory but NULL in the table, and comparing NULL
    // with = never matches. IFNULL turns the NULL into '' so that a row still open can be found.
    const RowList rows = Present(given);
    // An open row read for the upload and closed since keeps its flag: its
    // release has not been sent.
    return RunPerRow(true, "UpdateSentFlag write DB err. [",
                     "UPDATE " + kTable + " SET " + kOrHistoryColumnSent + " = ? WHERE " + kOrHistoryColumnErrorDate +
                         " = ? AND " + kOrHistoryColumnErrorType + " = ? AND IFNULL(" + kOrHistoryColumnRecoverDate +
                         ", '') = ?",
                     rows.size(),
                     [&](Poco::Data::Statement& update, std::size_t i) {
                         update, bind(sent ? 1 : 0), bind(rows[i]->error_date), bind(rows[i]->error_type),
                             bind(rows[i]->recover_date);
                     },
                     nullptr);
}

}  // namespace orvf
