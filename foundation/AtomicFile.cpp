/*
 * Replaces files through a temporary sibling that is renamed over the target, reads files up to a
 * size limit, and clears away leftovers of interrupted replacements. Replace calls ReplaceChecked,
 * which wraps its write loop and check in a filler for ReplaceWith, where the temporary file is
 * made, filled, flushed and renamed. Errors travel as text: an empty step string means go on, and
 * the first non-empty one ends the work. RemoveTemporaryFiles relies on the same infix and suffix
 * length that build the temporary names, so the naming constants and IsTemporaryName have to
 * change together.
 */
#include "foundation/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <system_error>
#include <vector>

#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const std::string kTag = "AtomicFile";

// What mkostemp replaces in the temporary name: six of [A-Za-z0-9].
const std::string kTemporaryInfix = ".tmp";
// Built from kTemporaryInfix, which must stay defined above it: namespace-scope strings in one
// file are initialized in order of definition. The number of X characters must match
// kTemporarySuffixLength.
const std::string kTemporaryTemplate = kTemporaryInfix + "XXXXXX";
constexpr std::size_t kTemporarySuffixLength = 6;

// Null selects the real fsync. A replacement function must set errno when it fails, because
// SyncFolder reads it.
std::atomic<int (*)(int)> g_folder_sync{nullptr};

std::string ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// "conf/a.json" gives "conf", a bare "a.json" gives "." and "/a.json" gives "/"; without the slash
// == 0 case the last would give an empty path, which open rejects.
std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void SetFailure(std::string* failure, const std::string& text) {
    if (failure != nullptr) *failure = text;
}

bool IsAsciiAlnum(char c) {
    // Spelled out as ranges because isalnum depends on the locale and is undefined for negative
    // char values.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A name that Replace gives its temporary files: the target's (non-empty)
// name, ".tmp" and the six characters mkostemp chose.
bool IsTemporaryName(const std::string& name) {
    const std::size_t tail = kTemporaryInfix.size() + kTemporarySuffixLength;
    // The tail is 4 + 6 = 10 characters, so ".tmpAb12Cd" is refused for having no target name
    // before it, while "a.tmpAb12Cd" with 11 passes.
    if (name.size() <= tail) return false;
    if (name.compare(name.size() - tail, kTemporaryInfix.size(), kTemporaryInfix) != 0) return false;
    for (std::size_t i = name.size() - kTemporarySuffixLength; i < name.size(); ++i) {
        if (!IsAsciiAlnum(name[i])) return false;
    }
    return true;
}

// Makes a finished rename survive a power cut. Some file systems cannot sync
// a folder at all; that is no failure.
bool SyncFolder(const std::string& folder, std::string* failure) {
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        SetFailure(failure, "open failed: " + ErrnoText(errno));
        return false;
    }
    int (*sync)(int) = g_folder_sync.load();
    // errno is consulted only when the sync call did not return 0; EINVAL and EROFS are the
    // answers taken as "cannot sync here".
    const bool synced = (sync != nullptr ? sync(dir_fd) : ::fsync(dir_fd)) == 0 || errno == EINVAL || errno == EROFS;
    // Saved before close, which may overwrite errno.
    const int sync_error = errno;
    ::close(dir_fd);
    if (!synced) SetFailure(failure, "fsync failed: " + ErrnoText(sync_error));
    return synced;
}

}  // namespace

AtomicFile::Result AtomicFile::Replace(const std::string& path, const std::string& bytes, int mode,
                                       std::string* failure) {
    return ReplaceChecked(path, bytes, mode, Check(), failure);
}

AtomicFile::Result AtomicFile::ReplaceChecked(const std::string& path, const std::string& bytes, int mode,
                                              const Check& check, std::string* failure) {
    return ReplaceWith(
        path, mode,
        [&bytes, &check](int fd, const std::string& temp_path) -> std::string {
            std::size_t done = 0;
            // write may take fewer bytes than asked, so the loop goes on from the count done so
            // far. Empty content skips the loop and still goes through the check.
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return "write failed: " + ErrnoText(errno);
                }
                // Without this exit a write that keeps returning 0 would loop forever.
                if (n == 0) return "write failed: nothing written";
                done += static_cast<std::size_t>(n);
            }
            // An empty Check, as Replace passes, must be tested first: calling an empty
            // std::function throws.
            return check ? check(temp_path) : std::string();
        },
        failure);
}

AtomicFile::Result AtomicFile::ReplaceWith(const std::string& path, int mode, const Filler& fill,
                                           std::string* failure) {
    if (mode < 0) {
        struct stat st {};
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
        // st_mode 0100600 becomes 0600.
        mode = (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<int>(st.st_mode & 07777) : 0644;
    }

    std::string temp_path = path + kTemporaryTemplate;
    // mkostemp overwrites the X characters in place, so from here temp_path names the real file.
    // Being beside the target, it normally shares its file system, which rename requires.
    const int fd = ::mkostemp(&temp_path[0], O_CLOEXEC);
    if (fd < 0) {
        SetFailure(failure, "create failed: " + ErrnoText(errno));
        return Result::kCreateFailed;
    }

    std::string step;
    // mkostemp creates the file with mode 0600; fchmod sets the wanted bits exactly, unaffected by
    // the umask.
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) step = "chmod failed: " + ErrnoText(errno);
    if (step.empty()) step = fill(fd, temp_path);
    // The data must be flushed before the rename, or a power cut could leave the target's name on
    // incomplete content.
    if (step.empty() && ::fsync(fd) != 0) step = "fsync failed: " + ErrnoText(errno);
    // Runs even after a failed step so the descriptor is released, but an earlier failure keeps
    // its text.
    if (::close(fd) != 0 && step.empty()) step = "close failed: " + ErrnoText(errno);
    if (step.empty() && ::rename(temp_path.c_str(), path.c_str()) != 0) step = "rename failed: " + ErrnoText(errno);
    if (!step.empty()) {
        ::unlink(temp_path.c_str());
        SetFailure(failure, step);
        return Result::kWriteFailed;
    }

    // The new content is in place and readers see it; only its survival of a
    // power cut is in doubt when the folder cannot be synced.
    std::string sync_failure;
    if (!SyncFolder(FolderOf(path), &sync_failure)) {
        LoggerLog::Warning(kTag, "Replace folder sync fail. path[" + path + "] message[" + sync_failure + "]");
    }
    return Result::kOk;
}

bool AtomicFile::ReadAll(const std::string& path, std::string* bytes, std::string* failure) {
    // No size_t exceeds this limit, so kTooLarge cannot come back.
    return ReadLimited(path, std::numeric_limits<std::size_t>::max(), bytes, failure) == ReadResult::kOk;
}

AtomicFile::ReadResult AtomicFile::ReadLimited(const std::string& path, std::size_t max_size, std::string* bytes,
                                               std::string* failure) {
    const auto too_large = [&](std::size_t size) {
        SetFailure(failure, "size[" + std::to_string(size) + "] limit[" + std::to_string(max_size) + "]");
        return ReadResult::kTooLarge;
    };

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetFailure(failure, "open failed: " + ErrnoText(errno));
        return ReadResult::kOpenFailed;
    }
    struct stat st {};
    // If fstat fails, st stays zeroed and does not count as a regular file, so the size test and
    // the reserve below are both skipped. A size equal to max_size is accepted.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > max_size) {
        ::close(fd);
        return too_large(static_cast<std::size_t>(st.st_size));
    }

    constexpr std::size_t kChunk = 64 * 1024;
    std::string content;
    // Room for the whole file and the read that finds its end.
    if (S_ISREG(st.st_mode) && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size) + kChunk);
    for (;;) {
        const std::size_t used = content.size();
        content.resize(used + kChunk);
        const ssize_t n = ::read(fd, &content[used], kChunk);
        // Trims the string to what was really read. After an error it returns to its earlier
        // length, so a retry after EINTR reads into the same position.
        content.resize(used + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int read_error = errno;
            ::close(fd);
            SetFailure(failure, "read failed: " + ErrnoText(read_error));
            return ReadResult::kReadFailed;
        }
        // Checked after each chunk, so content can exceed the limit by at most one chunk before it
        // is refused.
        if (content.size() > max_size) {
            ::close(fd);
            return too_large(content.size());
        }
    }
    ::close(fd);
    // The caller's string is assigned only here, so a failed read leaves it as it was.
    if (bytes != nullptr) *bytes = std::move(content);
    return ReadResult::kOk;
}

std::size_t AtomicFile::RemoveTemporaryFiles(const std::string& folder) {
    return RemoveLeftovers(folder, &IsTemporaryName, kTag, "temporary file of an interrupted write",
                           "temporary file");
}

std::size_t AtomicFile::RemoveLeftovers(const std::string& folder,
                                        const std::function<bool(const std::string&)>& accept,
                                        const std::string& tag, const std::string& what, const std::string& kind) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // A folder not made yet holds nothing to clean up.
        if (errno != ENOENT) {
            LoggerLog::Warning(tag, "Temporary file cleanup: folder not read. path[" + folder + "] message[" +
                                        ErrnoText(errno) + "]");
        }
        return 0;
    }
    // Names are gathered first and removed after closedir, since readdir need not give a stable
    // view of a folder that changes during the scan.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (accept(name)) names.push_back(name);
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat does not follow symbolic links, so a link with a matching name is skipped, as are
        // folders. An entry that has vanished meanwhile is skipped too.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) {
            ++removed;
            LoggerLog::Warning(tag, "Removed " + what + ". path[" + path + "]");
        } else {
            LoggerLog::Error(tag, "Remove " + kind + " fail. path[" + path + "] message[" + ErrnoText(errno) + "]");
        }
    }
    return removed;
}

void AtomicFile::SetFolderSyncForTest(int (*sync)(int fd)) {
    g_folder_sync.store(sync);
}

}  // namespace orvf
