/*
 * Checks that replacing a file leaves either the old content or the complete new content, with no
 * temporary file beside it, and that limited reading refuses files that are too large. The fixture
 * gives each test its own root folder, where it prepares files, runs one operation and compares
 * contents and the full folder listing. Failures come from a swapped folder sync, from callbacks
 * that return an error text, or from special files. Where a log line is part of the outcome, a
 * capture brackets the calls.
 */
#include "foundation/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FileUtil.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// A set makes the comparison independent of directory order while still exposing an extra or
// missing name. Folders and links are listed as well, as the cleanup test relies on.
std::set<std::string> ListFolder(const std::string& folder) {
    const std::vector<std::string> names = FileUtil::ListFiles(folder);
    return std::set<std::string>(names.begin(), names.end());
}

// Puts a folder sync in place for one test and the real one back after it.
class FolderSyncGuard {
public:
    explicit FolderSyncGuard(int (*sync)(int)) { AtomicFile::SetFolderSyncForTest(sync); }
    ~FolderSyncGuard() { AtomicFile::SetFolderSyncForTest(nullptr); }
    FolderSyncGuard(const FolderSyncGuard&) = delete;
    FolderSyncGuard& operator=(const FolderSyncGuard&) = delete;
};

// Imitates fsync, which reports through errno; the log line expected below carries the text for
// this code.
int FailWithIoError(int) {
    errno = EIO;
    return -1;
}

// EINVAL is the errno of fsync for a descriptor that does not support syncing.
int FailAsUnsupported(int) {
    errno = EINVAL;
    return -1;
}

class AtomicFileTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return root_.Path() + "/" + name; }

    TestRoot root_;
};

// The folder sync comes after the rename, when readers already see the new content. Reporting a
// failure then would make a caller believe the old file was still there, so the result stays kOk
// and at most the log tells of it.
TEST_F(AtomicFileTest, RenamedFileCountsAsWrittenWhenTheFolderSyncFails) {
    struct Case {
        std::string label;
        int (*sync)(int);
    };
    // A medium error is logged; a folder that cannot be synced at all is not.
    const std::vector<Case> cases = {
        {"medium error", FailWithIoError},
        {"folder sync not supported", FailAsUnsupported},
    };
    const std::string folder = PathOf("data");
    // One capture spans both cases, so a single line in total proves that the unsupported sync
    // stayed silent.
    LogCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder + "/" + c.label + ".xml";
        root_.WriteFile(path, "old");
        // Made after the old file is written and destroyed at the end of each round, so the fake
        // sync covers only this replacement.
        FolderSyncGuard guard(c.sync);
        // A marker text rather than an empty string shows that success does not even clear the
        // caller's failure text.
        std::string failure = "untouched";
        EXPECT_EQ(AtomicFile::Result::kOk, AtomicFile::Replace(path, "new", -1, &failure));
        EXPECT_EQ("untouched", failure);
        EXPECT_EQ("new", root_.ReadFile(path));
    }
    EXPECT_EQ((std::set<std::string>{"medium error.xml", "folder sync not supported.xml"}), ListFolder(folder));
    const std::string log = capture.Finish();
    EXPECT_EQ(1u, LogCapture::Count(log, "[W] AtomicFile Replace folder sync fail. path[" + folder +
                                              "/medium error.xml] message[fsync failed: Input/output error]"))
        << log;
    // Counted without the path, so a warning for the other case would make this 2.
    EXPECT_EQ(1u, LogCapture::Count(log, "folder sync fail"));
}

// A filler that writes through its own handle of the temporary path; one
// that fails leaves the old file and no temporary file.
TEST_F(AtomicFileTest, ReplaceWithAFillerKeepsTheOldFileWhenTheFillerFails) {
    const std::string folder = PathOf("db");
    const std::string path = folder + "/data.db";
    root_.WriteFile(path, "old");
    std::string failure;
    // The filler's return value is its verdict: an empty text means success, and anything else
    // becomes the failure text and stops the rename.
    EXPECT_EQ(AtomicFile::Result::kWriteFailed,
              AtomicFile::ReplaceWith(
                  path, -1,
                  [](int fd, const std::string&) -> std::string {
                      // The four bytes really reach the temporary file before the filler gives up,
                      // so the test covers a half-written file and not just an empty one.
                      return ::write(fd, "half", 4) == 4 ? "copy failed: medium gone" : "write failed";
                  },
                  &failure));
    EXPECT_EQ("copy failed: medium gone", failure);
    EXPECT_EQ("old", root_.ReadFile(path));
    EXPECT_EQ(std::set<std::string>{"data.db"}, ListFolder(folder));

    // The same call succeeds right after the failure, this time ignoring the descriptor and
    // opening the temporary file by its path.
    EXPECT_EQ(AtomicFile::Result::kOk, AtomicFile::ReplaceWith(
                                           path, -1,
                                           [](int, const std::string& temp_path) -> std::string {
                                               FILE* file = std::fopen(temp_path.c_str(), "wb");
                                               if (file == nullptr) return "open failed";
                                               std::fputs("new", file);
                                               // Buffered bytes may not reach the file until
                                               // fclose, so its result decides whether the content
                                               // counts as written.
                                               return std::fclose(file) == 0 ? "" : "close failed";
                                           },
                                           &failure));
    EXPECT_EQ("new", root_.ReadFile(path));
    EXPECT_EQ(std::set<std::string>{"data.db"}, ListFolder(folder));
}

// The check reads the written temporary file; its refusal keeps the old file.
TEST_F(AtomicFileTest, ReplaceCheckedTakesTheBytesOnlyWhenTheCheckPasses) {
    const std::string folder = PathOf("defs");
    const std::string path = folder + "/a.xml";
    root_.WriteFile(path, "old");
    // The refusal runs first because it needs the old content in place; the passing round then
    // replaces it.
    for (const bool pass : {false, true}) {
        SCOPED_TRACE(pass ? "passes" : "refused");
        std::string seen;
        std::string failure;
        const auto check = [&](const std::string& temp_path) -> std::string {
            // Keeps what the check saw. Finding "new" in both rounds shows that it runs after the
            // bytes are written and, as a refusal leaves "old" at the path, before the rename.
            seen = root_.ReadFile(temp_path);
            return pass ? "" : "not a definition";
        };
        EXPECT_EQ(pass ? AtomicFile::Result::kOk : AtomicFile::Result::kWriteFailed,
                  AtomicFile::ReplaceChecked(path, "new", -1, check, &failure));
        EXPECT_EQ("new", seen);
        EXPECT_EQ(pass ? "new" : "old", root_.ReadFile(path));
        EXPECT_EQ(pass ? "" : "not a definition", failure);
        EXPECT_EQ(std::set<std::string>{"a.xml"}, ListFolder(folder));
    }
}

TEST_F(AtomicFileTest, RemoveTemporaryFilesTakesOnlyLeftoversOfReplace) {
    const std::string folder = PathOf("settings");
    // A leftover made the way Replace makes its temporary file.
    std::string leftover = folder + "/SystemSetting.xml.tmpXXXXXX";
    root_.WriteFile(folder + "/SystemSetting.xml", "current");
    // mkstemp overwrites the six X characters in the string itself, so from here on the variable
    // holds the real file name, which the log check needs.
    const int fd = ::mkstemp(&leftover[0]);
    ASSERT_GE(fd, 0);
    ::close(fd);

    struct Case {
        std::string name;
        bool removed;
    };
    // Together the cases fix the pattern: at least one character, then ".tmp" in lower case, then
    // exactly six letters or digits at the end of the name. Five, seven, a hyphen among them or a
    // further suffix keeps the file.
    const std::vector<Case> cases = {
        {"LoggerSetting.xml.tmpAb12Cd", true},
        {"x.tmp000000", true},
        {".tmpAb12Cd", false},
        {"a.tmpAb12C", false},
        {"a.tmpAb12Cde", false},
        {"a.tmpAb-2Cd", false},
        {"a.TMPAb12Cd", false},
        {"a.tmpAb12Cd.bak", false},
        {"a.tmp", false},
        {"data.db-journal", false},
    };
    for (const auto& c : cases) root_.WriteFile(folder + "/" + c.name, c.name);
    // Only regular files of this folder qualify.
    ASSERT_EQ(0, ::mkdir((folder + "/d.tmpAb12Cd").c_str(), 0755));
    // The link points to a regular file, so it survives only if the link itself is examined and
    // not its target.
    ASSERT_EQ(0, ::symlink((folder + "/SystemSetting.xml").c_str(), (folder + "/l.tmpAb12Cd").c_str()));
    // A matching name one level down shows that the cleanup does not descend into subfolders.
    root_.WriteFile(folder + "/sub/inner.xml.tmpAb12Cd", "below");

    LogCapture capture;
    // Two table entries marked as removed plus the mkstemp leftover make three.
    EXPECT_EQ(3u, AtomicFile::RemoveTemporaryFiles(folder));
    const std::string log = capture.Finish();

    // Starts with the entries outside the table that must survive; the loop adds the table names
    // that do not match.
    std::set<std::string> expected = {"SystemSetting.xml", "d.tmpAb12Cd", "l.tmpAb12Cd", "sub"};
    for (const auto& c : cases) {
        if (!c.removed) expected.insert(c.name);
    }
    EXPECT_EQ(expected, ListFolder(folder));
    EXPECT_EQ("current", root_.ReadFile(folder + "/SystemSetting.xml"));
    EXPECT_TRUE(root_.Exists(folder + "/sub/inner.xml.tmpAb12Cd"));
    EXPECT_EQ(1u, LogCapture::Count(log, "[W] AtomicFile Removed temporary file of an interrupted write. path[" +
                                              leftover + "]"))
        << log;
    EXPECT_EQ(3u, LogCapture::Count(log, "Removed temporary file of an interrupted write."));

    // Nothing left to do the second time; a missing folder is no failure.
    EXPECT_EQ(0u, AtomicFile::RemoveTemporaryFiles(folder));
    EXPECT_EQ(0u, AtomicFile::RemoveTemporaryFiles(PathOf("absent")));
}

TEST_F(AtomicFileTest, ReadLimitedRefusesLargerFilesFromTheirSize) {
    const std::string small = PathOf("small.xml");
    root_.WriteFile(small, "0123456789");
    const std::string sparse = PathOf("sparse.xml");
    root_.WriteFile(sparse, "");
    // Extending by truncate sets the size to 1 << 30 = 1073741824 bytes without writing them, so
    // the test stays quick.
    ASSERT_EQ(0, ::truncate(sparse.c_str(), 1 << 30));

    struct Case {
        std::string label;
        std::string path;
        std::size_t limit;
        AtomicFile::ReadResult result;
        std::string bytes;    // for kOk
        std::string failure;  // otherwise: the start of the failure text
    };
    // The limit is inclusive: ten bytes pass with limit 10 and fail with 9. /dev/zero never ends
    // and reports no useful size, so the limit must also hold while reading. A folder can be
    // opened but not read, which separates kReadFailed from kOpenFailed.
    const std::vector<Case> cases = {
        {"under the limit", small, 11, AtomicFile::ReadResult::kOk, "0123456789", ""},
        {"at the limit", small, 10, AtomicFile::ReadResult::kOk, "0123456789", ""},
        {"one byte over", small, 9, AtomicFile::ReadResult::kTooLarge, "", "size[10] limit[9]"},
        // A gigabyte that is never read.
        {"far over", sparse, 4096, AtomicFile::ReadResult::kTooLarge, "", "size[1073741824] limit[4096]"},
        {"endless special file", "/dev/zero", 4096, AtomicFile::ReadResult::kTooLarge, "", "size["},
        {"missing", PathOf("missing.xml"), 100, AtomicFile::ReadResult::kOpenFailed, "", "open failed: "},
        {"folder", root_.Path(), 100, AtomicFile::ReadResult::kReadFailed, "", "read failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The marker shows that a refused or failed read leaves the caller's buffer alone.
        std::string bytes = "unchanged";
        std::string failure;
        // Stops at a wrong result, because the checks below choose their expectations by it.
        ASSERT_EQ(c.result, AtomicFile::ReadLimited(c.path, c.limit, &bytes, &failure));
        if (c.result == AtomicFile::ReadResult::kOk) {
            EXPECT_EQ(c.bytes, bytes);
        } else {
            EXPECT_EQ("unchanged", bytes);
            // Position 0 means the text starts with the expected part; the rest may hold a system
            // message that varies.
            EXPECT_EQ(0u, failure.find(c.failure)) << failure;
        }
    }
    std::string bytes;
    // A caller that does not want the reason may pass null for the failure text.
    EXPECT_TRUE(AtomicFile::ReadAll(small, &bytes, nullptr));
    EXPECT_EQ("0123456789", bytes);
}

}  // namespace
}  // namespace orvf
