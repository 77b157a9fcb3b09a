#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/FreeSpaceProbe.h"
#include "database/RetentionRule.h"

namespace orvf {

class DatabaseSession;

// The retention rule applied to one folder of day files (the summary, the
// status log, the day-file output-control history): it lists the files,
// asks each what the rule needs to know, and removes what the rule lets go.
//
// What a file holds is read on a connection of its own, never through the
// owner's session: a file that is no database, or has no table, holds no
// row that could ever be read, sent or lost; a file that is busy counts as
// holding unsent rows. Whether a file holds sent rows is judged by its first
// and its last row (the upload marks whole summary times, oldest first, and
// the window it has just sent): a file taken for holding none only keeps
// more. Whether it holds unsent rows, the question on which a file goes, is
// answered exactly.
//
// The medium is short of space when it has less room than the folder's
// largest day file takes (room for one more day like it), and never less
// than kMinReserveBytes. The owner takes its lock around a run and closes
// its session on a file before it goes (BeforeRemove).
class DayFileRetention {
public:
    struct Layout {
        std::string tag;
        // Found in a day file's name; its first group holds the date digits.
        std::string pattern;
        std::string table;
        std::string sent_column;
        // What makes a row one that is ever read for sending (its keys are
        // there); rows without them hold nothing back.
        std::string readable = "1";
        // The start of the D line of a file that goes for its age.
        std::string removed_line = "Del DB [";
    };
    using BeforeRemove = std::function<void(const std::string& path)>;

    // The least room a folder keeps.
    static constexpr std::uint64_t kMinReserveBytes = 1024 * 1024;
    // How long a file is waited for while another connection writes it.
    static constexpr int kBusySeconds = 5;

    DayFileRetention(Layout layout, RetentionRule rule);

    // Closes the owner's session when its file is the one that goes.
    static BeforeRemove ClosingSession(DatabaseSession& session);

    // The files that go for their age, then, while the medium is short of
    // space, the oldest.
    void Run(const std::string& folder, const BeforeRemove& before_remove);
    // The oldest files go while the medium is short of space; after a write
    // that failed for want of space (write_failed) at least one goes. True
    // when a file went.
    bool MakeRoom(const std::string& folder, const BeforeRemove& before_remove, bool write_failed);

    // The probe asked for the medium's room (the file system's by default).
    void SetFreeSpaceProbe(std::shared_ptr<FreeSpaceProbe> probe);

private:
    struct DayFile {
        std::string path;
        RetentionRule::Item item;
    };
    enum class Answer { kNo, kYes, kUnknown };

    std::vector<DayFile> List(const std::string& folder) const;
    // Whether a row matching the condition exists.
    Answer HasRow(const std::string& path, const std::string& condition) const;
    // Whether the first or the last row of the file was sent.
    bool EndsSent(const std::string& path) const;
    std::int64_t CountUnsent(const std::string& path) const;
    std::string UnsentCondition() const;
    // The space purge over the files left.
    bool PurgeForSpace(const std::string& folder, std::vector<DayFile>& files, const BeforeRemove& before_remove,
                       bool write_failed);

    const Layout layout_;
    const RetentionRule rule_;
    std::shared_ptr<FreeSpaceProbe> probe_;
};

}  // namespace orvf
