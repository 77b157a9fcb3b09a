#include "foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orvf {

namespace {

std::string ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void SetFailure(std::string* failure, const std::string& text) {
    if (failure != nullptr) *failure = text;
}

}  // namespace

AtomicFile::Result AtomicFile::Replace(const std::string& path, const std::string& bytes, int mode,
                                       std::string* failure) {
    if (mode < 0) {
        struct stat st {};
        mode = (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<int>(st.st_mode & 07777) : 0644;
    }

    std::string temp_path = path + ".tmpXXXXXX";
    const int fd = ::mkostemp(&temp_path[0], O_CLOEXEC);
    if (fd < 0) {
        SetFailure(failure, "create failed: " + ErrnoText(errno));
        return Result::kCreateFailed;
    }

    std::string step;
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) step = "chmod failed: " + ErrnoText(errno);
    std::size_t done = 0;
    while (step.empty() && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            step = "write failed: " + ErrnoText(errno);
        } else if (n == 0) {
            step = "write failed: nothing written";
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (step.empty() && ::fsync(fd) != 0) step = "fsync failed: " + ErrnoText(errno);
    if (::close(fd) != 0 && step.empty()) step = "close failed: " + ErrnoText(errno);
    if (step.empty() && ::rename(temp_path.c_str(), path.c_str()) != 0) step = "rename failed: " + ErrnoText(errno);
    if (!step.empty()) {
        ::unlink(temp_path.c_str());
        SetFailure(failure, step);
        return Result::kWriteFailed;
    }

    // The new content is in place; make the rename itself survive a power
    // cut. Some file systems cannot sync a folder at all; that is no failure.
    const int dir_fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        SetFailure(failure, "folder sync failed: " + ErrnoText(errno));
        return Result::kWriteFailed;
    }
    const bool synced = ::fsync(dir_fd) == 0 || errno == EINVAL || errno == EROFS;
    const int sync_error = errno;
    ::close(dir_fd);
    if (!synced) {
        SetFailure(failure, "folder sync failed: " + ErrnoText(sync_error));
        return Result::kWriteFailed;
    }
    return Result::kOk;
}

bool AtomicFile::ReadAll(const std::string& path, std::string* bytes, std::string* failure) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        SetFailure(failure, "open failed: " + ErrnoText(errno));
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        SetFailure(failure, "read failed");
        return false;
    }
    if (bytes != nullptr) *bytes = content.str();
    return true;
}

}  // namespace orvf
