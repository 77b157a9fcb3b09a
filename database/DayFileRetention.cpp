/*
 * Deletes the day files of a folder that have passed their keeping time, and further ones when the
 * medium runs short of space. Run lists the files, looks into them for sent and unsent rows, lets
 * the RetentionRule choose, and passes the files that remain to PurgeForSpace. MakeRoom goes from
 * the listing straight to that space step. The rule answers with indexes, so the vectors of files
 * and items must keep the same order and length. Files are probed through short sessions of their
 * own, and before_remove runs ahead of each deletion so that the owner can let go of the file.
 */
#include "database/DayFileRetention.h"

#include <sys/stat.h>

#include <Poco/Data/Extraction.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/RegularExpression.h>

#include <algorithm>
#include <utility>

#include "database/DatabaseSession.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;

// A file another connection is writing: its rows cannot be told now.
bool IsBusy(const std::exception& e) {
    // An I/O error counts as busy as well: it says nothing about the rows, and taking it for "no
    // rows" would present the file as holding nothing unsent.
    return dynamic_cast<const Poco::Data::SQLite::DBLockedException*>(&e) != nullptr ||
           dynamic_cast<const Poco::Data::SQLite::TableLockedException*>(&e) != nullptr ||
           dynamic_cast<const Poco::Data::SQLite::IOErrorException*>(&e) != nullptr;
}

std::uint64_t SizeOf(const std::string& path) {
    struct stat status {};
    // A file that cannot be examined counts as 0 bytes and so does not raise the reserve in
    // PurgeForSpace.
    if (::stat(path.c_str(), &status) != 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

DayFileRetention::DayFileRetention(Layout layout, RetentionRule rule)
    : layout_(std::move(layout)), rule_(rule), probe_(FreeSpaceProbe::System()) {}

void DayFileRetention::SetFreeSpaceProbe(std::shared_ptr<FreeSpaceProbe> probe) {
    // A null brings the system probe back, because PurgeForSpace uses probe_ without testing it.
    probe_ = probe ? std::move(probe) : FreeSpaceProbe::System();
}

std::vector<DayFileRetention::DayFile> DayFileRetention::List(const std::string& folder) const {
    const Poco::RegularExpression expression(layout_.pattern);
    std::vector<DayFile> files;
    for (const std::string& name : FileUtil::ListFiles(folder)) {
        Poco::RegularExpression::MatchVec groups;
        // The pattern must capture the date as its first group. match() counts the whole match
        // too, so fewer than 2 means no match or no such group.
        if (expression.match(name, 0, groups) < 2 || groups[1].length != 8) continue;
        DayFile file;
        try {
            file.item.date =
                TimeStamp::ParseCompact(name.substr(groups[1].offset, groups[1].length) + "000000")->GetTimestamp();
        } catch (const Poco::Exception&) {
            continue;  // eight digits that name no date: left alone
        }
        file.path = folder + "/" + name;
        file.item.bytes = SizeOf(file.path);
        files.push_back(std::move(file));
    }
    // Oldest first; the path settles equal dates, so the order does not depend on how the folder
    // was read.
    std::sort(files.begin(), files.end(), [](const DayFile& a, const DayFile& b) {
        return a.item.date < b.item.date || (a.item.date == b.item.date && a.path < b.path);
    });
    return files;
}

DayFileRetention::Answer DayFileRetention::HasRow(const std::string& path, const std::string& condition) const {
    try {
        // The connector must be registered by now, as it is while a DatabaseSession lives.
        // Otherwise this throws, and the catch below would answer kNo.
        Poco::Data::Session session("SQLite", path, kBusySeconds);
        int found = 0;
        // The inner LIMIT 1 stops at the first match, so 5000 matching rows cost no more than one
        // and found is 0 or 1. COUNT yields a row even when nothing matches, so found is set
        // either way.
        session << "SELECT COUNT(*) FROM (SELECT 1 FROM " + layout_.table + " WHERE " + condition + " LIMIT 1)",
            into(found), now;
        return found > 0 ? Answer::kYes : Answer::kNo;
    } catch (const std::exception& e) {
        // No database, no table: no row that could ever be read.
        return IsBusy(e) ? Answer::kUnknown : Answer::kNo;
    }
}

bool DayFileRetention::EndsSent(const std::string& path) const {
    try {
        Poco::Data::Session session("SQLite", path, kBusySeconds);
        int sent = 0;
        // Looks at the first and last row by rowid only, so the cost does not grow with the file.
        // Flags 1, 0, 0 answer true; 0, 1, 0 answer false. An empty table gives a count of 0 both
        // times.
        for (const char* order : {"ASC", "DESC"}) {
            session << "SELECT COUNT(*) FROM (SELECT 1 FROM (SELECT IFNULL(" + layout_.sent_column + ", 0) AS s FROM " +
                           layout_.table + " ORDER BY rowid " + order + " LIMIT 1) WHERE s <> 0)",
                into(sent), now;
            if (sent > 0) return true;
        }
    } catch (const std::exception&) {
        // Unreadable or busy: taken for holding none, which only keeps more.
    }
    return false;
}

std::int64_t DayFileRetention::CountUnsent(const std::string& path) const {
    try {
        Poco::Data::Session session("SQLite", path, kBusySeconds);
        Poco::Int64 count = 0;
        // Counts every unsent row, unlike HasRow; PurgeForSpace needs the number for its log line.
        session << "SELECT COUNT(*) FROM " + layout_.table + " WHERE " + UnsentCondition(),
            into(count), now;
        return count;
    } catch (const std::exception& e) {
        return IsBusy(e) ? RetentionRule::kUnknown : 0;
    }
}

std::string DayFileRetention::UnsentCondition() const {
    // A NULL flag counts as unsent. The parentheses keep an OR inside layout_.readable from
    // escaping the AND, which would let sent rows match.
    return "IFNULL(" + layout_.sent_column + ", 0) = 0 AND (" + layout_.readable + ")";
}

DayFileRetention::BeforeRemove DayFileRetention::ClosingSession(DatabaseSession& session) {
    // The session is held by reference and must outlive the returned function. The caller should
    // hold the class lock, or another thread could switch the session to a different file between
    // Path() and Close().
    return [&session](const std::string& path) {
        // No session may stay on a file that goes.
        if (session.Path() == path) session.Close();
    };
}

void DayFileRetention::Run(const std::string& folder, const BeforeRemove& before_remove) {
    std::vector<DayFile> files = List(folder);
    if (files.empty()) return;
    const Poco::Timestamp now_time = Clock::Now();
    std::vector<RetentionRule::Item> items;
    for (DayFile& file : files) {
        // A file dated after the present, as a wrong clock can leave behind, is not opened and
        // keeps its holds_sent as it was. The flag must be set before the item is copied below.
        file.item.holds_sent = file.item.date <= now_time && EndsSent(file.path);
        items.push_back(file.item);
    }
    // Only the files old enough to go are asked whether they hold unsent
    // rows, and that question is answered exactly.
    const Poco::Timestamp limit = rule_.Limit(items, now_time);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!(files[i].item.date < limit)) continue;
        const Answer unsent = HasRow(files[i].path, UnsentCondition());
        // Here 1 means "at least one", not a count. A busy file becomes kUnknown instead of 0, so
        // the rule can tell it from one without unsent rows.
        items[i].unsent = unsent == Answer::kNo ? 0 : (unsent == Answer::kYes ? 1 : RetentionRule::kUnknown);
    }
    std::vector<DayFile> left;
    const std::vector<std::size_t> expired = rule_.Expired(items, now_time);
    std::size_t next = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // This walk needs Expired to answer in ascending order. With {0, 2} out of four files,
        // files 1 and 3 land in left; with {2, 0}, index 0 would be passed over.
        if (next < expired.size() && expired[next] == i) {
            ++next;
            if (before_remove) before_remove(files[i].path);
            LoggerLog::Debug(layout_.tag, layout_.removed_line + files[i].path + "]");
            // A file that could not be removed stays in left, so the space step still counts it.
            if (FileUtil::RemoveFile(files[i].path, false)) continue;
        }
        left.push_back(files[i]);
    }
    PurgeForSpace(folder, left, before_remove, false);
}

bool DayFileRetention::MakeRoom(const std::string& folder, const BeforeRemove& before_remove, bool write_failed) {
    std::vector<DayFile> files = List(folder);
    return PurgeForSpace(folder, files, before_remove, write_failed);
}

bool DayFileRetention::PurgeForSpace(const std::string& folder, std::vector<DayFile>& files,
                                     const BeforeRemove& before_remove, bool write_failed) {
    if (files.empty()) return false;
    std::uint64_t reserve = kMinReserveBytes;
    // The reserve is the larger of the fixed minimum and the biggest day file, leaving room for
    // another day of that size. With a reserve of 30 MB and 12 MB free, 18 MB are needed.
    for (const DayFile& file : files) reserve = std::max(reserve, file.item.bytes);
    const std::uint64_t free_bytes = probe_->FreeBytes(folder);
    std::uint64_t needed = free_bytes < reserve ? reserve - free_bytes : 0;
    // A write can fail although the free space looks sufficient; asking for a single byte still
    // starts the search for a file to give up.
    if (needed == 0 && write_failed) needed = 1;
    if (needed == 0) return false;
    std::vector<RetentionRule::Item> items;
    for (const DayFile& file : files) items.push_back(file.item);
    bool removed = false;
    for (const std::size_t i : RetentionRule::ForSpace(items, needed, Clock::Now())) {
        // Counted before the deletion, since afterwards the log could no longer tell what was
        // lost.
        const std::int64_t unsent = CountUnsent(files[i].path);
        if (before_remove) before_remove(files[i].path);
        LoggerLog::Warning(layout_.tag, "Del DB for space [" + files[i].path + "] unsent rows [" +
                                            (unsent < 0 ? std::string("unknown") : std::to_string(unsent)) + "]");
        // RemoveFile stands first so that it runs for each chosen file; with removed in front, the
        // || would skip the rest after one success.
        removed = FileUtil::RemoveFile(files[i].path, false) || removed;
    }
    if (!removed) LoggerLog::Warning(layout_.tag, "DB space short, no old file to delete. [" + folder + "]");
    // True means at least one file went, not that the needed space was reached.
    return removed;
}

}  // namespace orvf
