/*
 * Turns SQLite failures into a verdict on the file or its medium, logs them, and runs stepped
 * reads and all-or-nothing writes for the database classes. ExecutePerRow builds on
 * RunInTransaction, which undoes the writes and lets the exception travel on. The class that
 * called catches it and hands it to ReportFailure, or to FaultOf when it must choose what to do
 * next. Nothing here keeps state between calls, so the session passed in must already be open and
 * guarded by its owner's lock.
 */
#include "database/DatabaseManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/Data/Limit.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Exception.h>
#include <Poco/String.h>

#include <memory>

#include "foundation/FileUtil.h"
#include "foundation/LogLevels.h"
#include "foundation/LoggerLog.h"
#include "foundation/SystemFaultReport.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

// For Poco exceptions what() gives only the kind of error, while displayText() adds the message.
// FaultOf searches that message, so what() alone would hide texts such as "no such table" from it.
std::string DisplayText(const std::exception& e) {
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&e)) return poco->displayText();
    return e.what();
}

}  // namespace

DatabaseManager::DatabaseManager() = default;

DatabaseManager::~DatabaseManager() = default;

bool DatabaseManager::IsExistFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Opening a folder read-only succeeds, so the descriptor alone does not prove a file; the mode
    // has to be asked too.
    const bool regular = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return regular;
}

std::string DatabaseManager::DayFileName(const std::string& base, const TimeStamp& stamp) {
    // The date is zero-padded with the year first, so names with the same base sort by day as
    // plain text.
    return base + "_" + stamp.FormatUtc("%Y%m%d") + ".db";
}

std::vector<std::string> DatabaseManager::DayFilePaths(const std::string& folder, const std::string& base,
                                                       const TimeStamp& from, const TimeStamp& to) {
    std::vector<std::string> paths;
    const auto days = TimeStamp::ListDays(from, to);
    for (const auto& day : *days) paths.push_back(folder + "/" + DayFileName(base, *day));
    return paths;
}

// The path matters only to the last group of tests, where the same exception can mean the file or
// its folder. The text search comes before those tests, so a message naming a foreign layout gives
// kFile whatever the exception's class.
DatabaseManager::Fault DatabaseManager::FaultOf(const std::exception& e, const std::string& path) {
    using namespace Poco::Data::SQLite;
    if (dynamic_cast<const DatabaseFullException*>(&e) != nullptr) return Fault::kFull;
    if (dynamic_cast<const CorruptImageException*>(&e) != nullptr) return Fault::kFile;
    // A table that refuses the rows its class writes is none of ours; a file
    // another program holds locked is closed to us alike.
    if (dynamic_cast<const ConstraintViolationException*>(&e) != nullptr ||
        dynamic_cast<const DataTypeMismatchException*>(&e) != nullptr ||
        dynamic_cast<const DBLockedException*>(&e) != nullptr ||
        dynamic_cast<const TableLockedException*>(&e) != nullptr) {
        return Fault::kFile;
    }
    // SQLite's "file is not a database", and a table of another layout than
    // the class's (its columns, or no such table where the class made one),
    // come without a class of their own.
    const std::string text = Poco::toLower(DisplayText(e));
    for (const char* foreign : {"not a database", "no such column", "has no column named", "no such table"}) {
        if (text.find(foreign) != std::string::npos) return Fault::kFile;
    }
    if (dynamic_cast<const IOErrorException*>(&e) != nullptr) return Fault::kMedium;
    if (dynamic_cast<const CantOpenDBFileException*>(&e) != nullptr ||
        dynamic_cast<const ReadOnlyException*>(&e) != nullptr ||
        dynamic_cast<const DBAccessDeniedException*>(&e) != nullptr) {
        // Only the file itself: a folder that cannot be written (a card
        // mounted read-only, say) refuses every other file as well.
        const std::string folder = FileUtil::GetParentPath(path);
        // A write-protected file in a writable folder gives kFile; the same exception on a card
        // mounted read-only gives kMedium, as access() fails there. A path without a parent folder
        // counts as kMedium.
        return !folder.empty() && ::access(folder.c_str(), W_OK) == 0 ? Fault::kFile : Fault::kMedium;
    }
    return Fault::kOther;
}

void DatabaseManager::ReportFailure(const std::string& tag, const std::string& text, const std::exception& e,
                                    bool report, const std::string& after) {
    ReportFailure(tag, kLogLevelError, text, e, "]" + after, report);
}

void DatabaseManager::ReportFailure(const std::string& tag, int level, const std::string& text,
                                    const std::exception& e, const std::string& end, bool report) {
    if (report) SystemFaultReport::Report(SystemFault::kDatabase);
    const std::string line = text + DisplayText(e) + end;
    switch (level) {
        case kLogLevelVerbose: LoggerLog::Verbose(tag, line); break;
        case kLogLevelDebug: LoggerLog::Debug(tag, line); break;
        case kLogLevelInfo: LoggerLog::Info(tag, line); break;
        case kLogLevelWarning: LoggerLog::Warning(tag, line); break;
        case kLogLevelFatal: LoggerLog::Fatal(tag, line); break;
        // An unknown level still leaves a line, as an error.
        default: LoggerLog::Error(tag, line); break;
    }
}

void DatabaseManager::StepRows(Poco::Data::Statement& statement, const std::function<void()>& on_row) {
    statement, Poco::Data::Keywords::limit(1);
    while (!statement.done()) {
        // A statement is not done before its first step, even when nothing matches. The zero ends
        // the loop there, so on_row does not run on into() variables that were not filled.
        if (statement.execute() == 0) break;
        on_row();
    }
}

bool DatabaseManager::RunInTransaction(Poco::Data::Session& session, const std::function<bool()>& writes) {
    // Stands outside the try: when begin fails there is no transaction to roll back.
    session.begin();
    try {
        if (writes()) {
            session.commit();
            return true;
        }
    } catch (...) {
        // A failed commit leaves the transaction open as well.
        try {
            session.rollback();
        } catch (...) {
            // The first failure is the one worth reporting.
        }
        throw;
    }
    // Reached only when writes answered false. Outside the try, a failing rollback goes straight
    // to the caller and is not attempted twice.
    session.rollback();
    return false;
}

bool DatabaseManager::ExecutePerRow(Poco::Data::Session& session, const std::string& sql, std::size_t count,
                                    const RowBinder& bind, const UnchangedRow& unchanged) {
    return RunInTransaction(session, [&] {
        for (std::size_t row = 0; row < count; ++row) {
            // A new statement for each row, since bindings added to a used one would pile up. The
            // use() bindings refer to the caller's variables, so these must live until execute()
            // below.
            Poco::Data::Statement statement(session);
            statement << sql;
            bind(statement, row);
            // With three rows, if row 1 changes nothing and unchanged(1) answers false, row 0 is
            // undone and row 2 is not run. A count of 0 commits an empty transaction and answers
            // true.
            if (statement.execute() == 0 && unchanged && !unchanged(row)) return false;
        }
        return true;
    });
}

}  // namespace orvf
