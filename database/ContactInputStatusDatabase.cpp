/*
 * Stores the last change of each contact input in a fixed set of rows and answers readers from a
 * list in memory. A writer holds the session's mutex, opens the database, changes the rows and
 * then calls UpdateStatusData, which reads the table back into a new list. GetStatusDataList
 * copies that list without touching the database. Rows are emptied rather than deleted, because
 * UpdateInfo can only change a row that exists.
 */
#include "database/ContactInputStatusDatabase.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <exception>
#include <utility>

#include "foundation/FileUtil.h"
#include "foundation/LogLevels.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;

const std::string kTag = "CIStDb";
const std::string kTable = "contact_input_status";
const std::string kColumnNo = "no";
const std::string kColumnDate = "date";
const std::string kColumnDiAvailable = "di_available";

// Built from the names above. Constants in one source file are initialised in the order they are
// defined, so the names must stay ahead of the texts that use them.
const std::string kCreateTable = "CREATE TABLE IF NOT EXISTS " + kTable + " (" + kColumnNo + " INTEGER, " +
                                 kColumnDate + " VARCHAR(19), " + kColumnDiAvailable + " VARCHAR(1), PRIMARY KEY(" +
                                 kColumnNo + "))";
// The rows of the table's numbers.
const std::string kRowRange = kColumnNo + " BETWEEN 1 AND " + std::to_string(ContactInputStatusDatabase::kRowCount);

DatabaseSession::Options SessionOptions() {
    DatabaseSession::Options options;
    options.close_on_failure = true;
    options.open_error_level = kLogLevelFatal;
    return options;
}

}  // namespace

// The callback reaches CreateTable through this, which is valid as long as session_ is, since
// session_ is a member of the same object.
ContactInputStatusDatabase::ContactInputStatusDatabase()
    : session_(kTag, "InitDataBaseFile create DB err [",
               [this](Poco::Data::Session& session) { CreateTable(session); }, SessionOptions()) {}

ContactInputStatusDatabase::~ContactInputStatusDatabase() = default;

ContactInputStatusDatabase* ContactInputStatusDatabase::GetInstance() {
    return Singleton<ContactInputStatusDatabase>::Get();
}

void ContactInputStatusDatabase::ResetInstanceForTest() { Singleton<ContactInputStatusDatabase>::Reset(); }

std::string ContactInputStatusDatabase::GetDataBaseFilePath() {
    return FileUtil::GetInstance()->GetContactInputStatusDbDirPath() + "/" + kTable + ".db";
}

bool ContactInputStatusDatabase::InitDataBaseFile(const std::string& path) { return session_.Open(path); }

void ContactInputStatusDatabase::CreateTable(Poco::Data::Session& session) {
    session << kCreateTable, now;
    LoggerLog::Verbose(kTag, "CreateDb. [" + kCreateTable + "]");
    int rows = 0;
    // Only numbers within the range count. If 7 of 9 rows are there, the insert below tries all 9
    // and adds the missing 2.
    session << "SELECT COUNT(*) FROM " + kTable + " WHERE " + kRowRange, into(rows), now;
    if (rows < kRowCount) InsertMissingRows(session);
}

// The number is the primary key, so OR IGNORE skips a row that exists and keeps its date and
// state; only absent numbers get a row with empty texts.
bool ContactInputStatusDatabase::InsertMissingRows(Poco::Data::Session& session) {
    const std::string text = "INSERT OR IGNORE INTO " + kTable + " (" + kColumnNo + ", " + kColumnDate + ", " +
                             kColumnDiAvailable + ") VALUES (?, '', '')";
    try {
        return RunInTransaction(session, [&] {
            for (int number = 1; number <= kRowCount; ++number) {
                Poco::Data::Statement insert(session);
                insert << text, bind(number);
                insert.execute();
                LoggerLog::Debug(kTag, "InsertInitData. [" + text + "] [" + std::to_string(number) + "]");
            }
            return true;
        });
    } catch (const std::exception& e) {
        ReportFailure(kTag, kLogLevelFatal, "InsertInitData write DB err [", e, "]", true);
        return false;
    }
}

bool ContactInputStatusDatabase::InsertInitData() {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!InitDataBaseFile(GetDataBaseFilePath())) return false;
    // Opening may already have added the rows through CreateTable; the insert then changes
    // nothing.
    if (!InsertMissingRows(session_.Get())) return false;
    UpdateStatusData();
    return true;
}

// Returns true when the UPDATE ran without an exception. The number must belong to an existing
// row: another one matches nothing, yet still gives true. A failed reload afterwards is reported
// by UpdateStatusData and does not alter the result.
bool ContactInputStatusDatabase::UpdateInfo(int number, const std::shared_ptr<TimeStamp>& time, bool on) {
    if (!time) return false;
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!InitDataBaseFile(GetDataBaseFilePath())) {
        LoggerLog::Error(kTag, "UpdateInfo DB Acs err.");
        return false;
    }
    try {
        const std::string text = "UPDATE " + kTable + " SET " + kColumnDate + " = ?, " + kColumnDiAvailable +
                                 " = ? WHERE " + kColumnNo + " = ?";
        const std::string date = time->ToDateTimeString();
        const std::string state = on ? "1" : "0";
        // The values are bound in the order of the question marks: date, state, number.
        session_.Get() << text, bind(date), bind(state), bind(number), now;
        LoggerLog::Debug(kTag, "UpdateInfo. [" + text + "] [" + date + "] [" + state + "] [" + std::to_string(number) +
                                   "]");
    } catch (const std::exception& e) {
        ReportFailure(kTag, "UpdateInfo err. [", e, true);
        return false;
    }
    UpdateStatusData();
    return true;
}

void ContactInputStatusDatabase::ClearAllData() {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!InitDataBaseFile(GetDataBaseFilePath())) {
        LoggerLog::Error(kTag, "ClearAllData DB Acs err.");
        return;
    }
    try {
        const std::string text =
            "UPDATE " + kTable + " SET " + kColumnDate + " = '', " + kColumnDiAvailable + " = '' WHERE " + kRowRange;
        session_.Get() << text, now;
        LoggerLog::Debug(kTag, "ClearAllData. [" + text + "]");
    } catch (const std::exception& e) {
        ReportFailure(kTag, "ClearAllData err. [", e, true);
        return;
    }
    UpdateStatusData();
}

void ContactInputStatusDatabase::UpdateStatusData() {
    // The writers above call this while holding the same mutex. Poco::Mutex is recursive, so the
    // thread can take it again; a non-recursive mutex would block here.
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!InitDataBaseFile(GetDataBaseFilePath())) {
        LoggerLog::Error(kTag, "UpdateStatusData DB Acs err.");
        return;
    }
    try {
        // The rows go into a new list that replaces the old one only after the last row is read.
        // If the read throws halfway, readers keep the previous list.
        auto list = std::make_shared<StatusDataList>();
        const std::string text = "SELECT " + kColumnNo + ", " + kColumnDate + ", " + kColumnDiAvailable + " FROM " +
                                 kTable + " WHERE " + kRowRange + " ORDER BY " + kColumnNo + " ASC";
        LoggerLog::Debug(kTag, "UpdateStatusData. [" + text + "]");
        int number = 0;
        ContactInputStatusData row;
        Poco::Data::Statement select(session_.Get());
        // The targets follow the column order of the SELECT. The number is read as an integer and
        // turned into text for each record, 3 becoming "3".
        select << text, into(number), into(row.date), into(row.di_available);
        StepRows(select, [&] {
            // Each step overwrites number and row, so every record needs its own copy.
            auto record = std::make_shared<ContactInputStatusData>(row);
            record->no = std::to_string(number);
            LoggerLog::Debug(kTag, "GetData. select [" + record->no + "]");
            list->push_back(std::move(record));
        });
        status_data_list_ = std::move(list);
    } catch (const std::exception& e) {
        ReportFailure(kTag, kLogLevelFatal, "UpdateStatusData read DB err. [", e, "]", true);
    }
}

// Gives an empty list until a first load has succeeded. The caller gets its own copy, and a later
// reload builds new records instead of changing those already handed out.
ContactInputStatusDatabase::StatusDataList ContactInputStatusDatabase::GetStatusDataList() {
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!status_data_list_) return {};
    return *status_data_list_;
}

}  // namespace orvf
