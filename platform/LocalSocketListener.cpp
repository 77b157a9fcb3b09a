/*
 * Claims a path for a Unix stream socket, hands out connections under a deadline and gives the
 * path back. Listen first closes what was open, clears away a dead socket file, then binds and
 * records the device and inode that Close compares before it unlinks. The descriptor, path and
 * file identity are stored only once every step has succeeded, so a failed Listen leaves the
 * object closed with the reason in error_.
 */
#include "platform/LocalSocketListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace orvf {

namespace {

// A live listener answers at once; this only bounds a stuck one.
constexpr auto kProbeTime = std::chrono::milliseconds(500);

int RemainingMilliseconds(LocalSocket::Deadline deadline) {
    const auto now = LocalSocket::Clock::now();
    if (now >= deadline) return 0;
    // Rounds up, so 0.3 ms left gives a wait of 1 and not 0, which Accept would take for a passed
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

LocalSocketListener::LocalSocketListener() = default;

LocalSocketListener::~LocalSocketListener() { Close(); }

bool LocalSocketListener::Fail(int code) {
    error_ = code;
    return false;
}

bool LocalSocketListener::RemoveStale(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? true : Fail(errno);
    }
    if (!S_ISSOCK(info.st_mode)) return Fail(EEXIST);
    // Someone still listening there keeps the path: removing the file would
    // silently take its clients away.
    LocalSocket probe;
    if (probe.Create() && probe.Connect(path, LocalSocket::Clock::now() + kProbeTime)) return Fail(EADDRINUSE);
    const int probed = probe.Error();
    // Only a refused connection or a file that has meanwhile gone lets the unlink below go ahead.
    // After any other probe error the file stays and that code is reported.
    if (probed != ECONNREFUSED && probed != ENOENT) return Fail(probed == 0 ? EADDRINUSE : probed);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(errno);
    return true;
}

bool LocalSocketListener::Listen(const std::string& path, int backlog) {
    Close();
    error_ = 0;
    if (path.empty()) return Fail(LocalSocket::kErrorEmptyPath);
    if (!LocalSocket::FitsAddress(path)) return Fail(LocalSocket::kErrorPathTooLong);
    if (!RemoveStale(path)) return false;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fail(errno);
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // Copies the path without its terminator; the bytes after it are zero from the memset.
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(fd);
        return Fail(error);
    }
    struct stat info {};
    // bind has created the file, so a failure from here on must unlink it as well as close the
    // descriptor.
    if (::lstat(path.c_str(), &info) != 0 || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return Fail(error);
    }
    fd_ = fd;
    path_ = path;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return true;
}

bool LocalSocketListener::Accept(LocalSocket* connection, LocalSocket::Deadline deadline) {
    if (fd_ < 0) return Fail(LocalSocket::kErrorNotOpen);
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            if (connection != nullptr) {
                *connection = LocalSocket(fd);
            } else {
                ::close(fd);
            }
            error_ = 0;
            return true;
        }
        const int error = errno;
        // A client that gave up before it was accepted costs nothing.
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) return Fail(error);
        const int timeout = RemainingMilliseconds(deadline);
        // Checked only after accept4 found nothing, so a connection already queued is taken even
        // when the deadline has passed.
        if (timeout == 0) return Fail(ETIMEDOUT);
        pollfd entry{fd_, POLLIN, 0};
        // A time-out or a signal just loops: accept4 is tried once more before the deadline is
        // judged.
        if (::poll(&entry, 1, timeout) < 0 && errno != EINTR) return Fail(errno);
    }
}

void LocalSocketListener::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    // Another listener may have taken the path since: its file stays.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

}  // namespace orvf
