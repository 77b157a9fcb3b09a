#include "database/DatabaseManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/Data/Limit.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>

#include <memory>

#include "foundation/FileUtil.h"
#include "foundation/LogLevels.h"
#include "foundation/LoggerLog.h"
#include "foundation/SystemFaultReport.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

// Days a day file is kept; the file dated exactly this many days back goes.
const int kRetentionDays = 90;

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
    const bool regular = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return regular;
}

std::string DatabaseManager::DayFileName(const std::string& base, const TimeStamp& stamp) {
    return base + "_" + stamp.FormatUtc("%Y%m%d") + ".db";
}

std::vector<std::string> DatabaseManager::DayFilePaths(const std::string& folder, const std::string& base,
                                                       const TimeStamp& from, const TimeStamp& to) {
    std::vector<std::string> paths;
    const auto days = TimeStamp::ListDays(from, to);
    for (const auto& day : *days) paths.push_back(folder + "/" + DayFileName(base, *day));
    return paths;
}

void DatabaseManager::DeleteExpiredDayFiles(const std::string& tag, const std::string& folder,
                                            const std::string& pattern, const std::string& line) {
    const std::vector<std::string> names = FileUtil::ListFiles(folder);
    const std::unique_ptr<TimeStamp> cutoff = TimeStamp::DayStart(*TimeStamp::Now(), -kRetentionDays);
    const Poco::RegularExpression expression(pattern);
    for (const std::string& name : names) {
        Poco::RegularExpression::MatchVec groups;
        if (expression.match(name, 0, groups) < 2 || groups[1].length != 8) continue;
        std::unique_ptr<TimeStamp> date;
        try {
            date = TimeStamp::ParseCompact(name.substr(groups[1].offset, groups[1].length) + "000000");
        } catch (const Poco::Exception&) {
            continue;  // eight digits that name no date
        }
        if (*cutoff < *date) continue;
        const std::string path = folder + "/" + name;
        LoggerLog::Debug(tag, line + path + "]");
        FileUtil::RemoveFile(path, false);
    }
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
        default: LoggerLog::Error(tag, line); break;
    }
}

void DatabaseManager::StepRows(Poco::Data::Statement& statement, const std::function<void()>& on_row) {
    statement, Poco::Data::Keywords::limit(1);
    while (!statement.done()) {
        if (statement.execute() == 0) break;
        on_row();
    }
}

bool DatabaseManager::RunInTransaction(Poco::Data::Session& session, const std::function<bool()>& writes) {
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
    session.rollback();
    return false;
}

bool DatabaseManager::ExecutePerRow(Poco::Data::Session& session, const std::string& sql, std::size_t count,
                                    const RowBinder& bind, const UnchangedRow& unchanged) {
    return RunInTransaction(session, [&] {
        for (std::size_t row = 0; row < count; ++row) {
            Poco::Data::Statement statement(session);
            statement << sql;
            bind(statement, row);
            if (statement.execute() == 0 && unchanged && !unchanged(row)) return false;
        }
        return true;
    });
}

}  // namespace orvf
