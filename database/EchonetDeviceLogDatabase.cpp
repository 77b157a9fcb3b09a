/*
 * Writes the last value read of each device property into an SQLite table, one row per call.
 * InsertDat is the way in: it checks the row, takes the session's lock, opens the file if no
 * session is open and runs one INSERT OR REPLACE. The session and its lock are the shared state,
 * and CreateTable is handed to the session to make the table.
 */
#include "database/EchonetDeviceLogDatabase.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <exception>

#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TextCleaner.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::now;

const std::string kTag = "ENDevLDB";
const std::string kTable = "read_echonet_device_log";

// The four-column primary key is what lets INSERT OR REPLACE overwrite the stored value; without
// it each write would add a row. SQLite does not enforce the VARCHAR lengths, so a longer text is
// stored whole.
void CreateTable(Poco::Data::Session& session) {
    session << "CREATE TABLE IF NOT EXISTS " + kTable +
                   " (classCode VARCHAR(4), manufactureCode VARCHAR(8), serialNumber VARCHAR(26), epc VARCHAR(4), "
                   "value VARCHAR(452), time VARCHAR(19), PRIMARY KEY(classCode, manufactureCode, serialNumber, epc))",
        now;
}

DatabaseSession::Options SessionOptions() {
    DatabaseSession::Options options;
    options.reuse_limit = DatabaseSession::kNoReuseLimit;
    options.follow_write_switch = false;
    options.close_on_failure = true;
    return options;
}

}  // namespace

EchonetDeviceLogDatabase::EchonetDeviceLogDatabase()
    : session_(kTag, "InitDBFl err. [", &CreateTable, SessionOptions()) {}

EchonetDeviceLogDatabase::~EchonetDeviceLogDatabase() = default;

EchonetDeviceLogDatabase* EchonetDeviceLogDatabase::GetInstance() { return Singleton<EchonetDeviceLogDatabase>::Get(); }

void EchonetDeviceLogDatabase::ResetInstanceForTest() { Singleton<EchonetDeviceLogDatabase>::Reset(); }

std::string EchonetDeviceLogDatabase::GetDataBaseFilePath() {
    return FileUtil::GetInstance()->GetEchonetDeviceLogDbDirPath() + "/" + kTable + ".db";
}

bool EchonetDeviceLogDatabase::InitDataBaseFile(const std::string& path) { return session_.Open(path); }

bool EchonetDeviceLogDatabase::InsertDat(const std::vector<std::string>& row) {
    // Six texts are needed because row[0] to row[5] are read below; a row of seven is refused too,
    // not trimmed.
    if (row.size() != kColumnCount) {
        LoggerLog::Error(kTag, "InsertDat col cnt err. [" + std::to_string(row.size()) + "]");
        return false;
    }
    // Held from the open test to the end of the statement, so no other holder of this lock can use
    // the session in between.
    Poco::Mutex::ScopedLock lock(session_.Mutex());
    if (!session_.IsOpen() && !InitDataBaseFile(GetDataBaseFilePath())) {
        LoggerLog::Error(kTag, "DB Open err.");
        return false;
    }
    try {
        // Device texts are stored cleaned: a text column read back stops at a
        // NUL, and a serial number cut there would name another device.
        Poco::Data::Statement insert(session_.Get());
        // bind copies its argument, so the temporaries from Clean may end before execute runs;
        // their order must follow the column list.
        insert << "INSERT OR REPLACE INTO " + kTable +
                      " (classCode, manufactureCode, serialNumber, epc, value, time) VALUES (?, ?, ?, ?, ?, ?)",
            bind(TextCleaner::Clean(row[0])), bind(TextCleaner::Clean(row[1])), bind(TextCleaner::Clean(row[2])),
            bind(TextCleaner::Clean(row[3])), bind(TextCleaner::Clean(row[4])), bind(TextCleaner::Clean(row[5]));
        return insert.execute() > 0;
    } catch (const std::exception& e) {
        ReportFailure(kTag, "InsertDat err. [", e, true);
        return false;
    }
}

}  // namespace orvf
