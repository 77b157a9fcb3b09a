#include "platform/LocalSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

namespace orvf {

namespace {

static_assert(LocalSocket::kMaxPathLength + 1 == sizeof(sockaddr_un::sun_path),
              "a local socket address holds the path and its NUL");

// A full backlog makes a non-blocking connect answer EAGAIN with nothing to
// poll for; it is tried again after this pause, within the deadline.
constexpr auto kConnectRetryPause = std::chrono::milliseconds(10);

// Milliseconds left until the deadline, rounded up so that a wait does not
// end just before it; 0 when it has passed.
int RemainingMilliseconds(LocalSocket::Deadline deadline) {
    const auto now = LocalSocket::Clock::now();
    if (now >= deadline) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<long long>(left, INT_MAX));
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    if (!LocalSocket::FitsAddress(path)) return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

}  // namespace

LocalSocket::LocalSocket() = default;

LocalSocket::LocalSocket(int fd) : fd_(fd) {}

LocalSocket::~LocalSocket() { Close(); }

// Moves belong to the owner, before any other thread knows the object.
LocalSocket::LocalSocket(LocalSocket&& other) noexcept
    : fd_(other.fd_), error_(other.error_), cut_(other.cut_.load()) {
    other.fd_ = -1;
}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    if (this != &other) {
        Close();
        std::lock_guard<std::mutex> lock(fd_mutex_);
        fd_ = other.fd_;
        error_ = other.error_;
        cut_ = other.cut_.load();
        other.fd_ = -1;
    }
    return *this;
}

bool LocalSocket::FitsAddress(const std::string& path) {
    // A NUL inside would silently name another (or an abstract) socket.
    return !path.empty() && path.size() <= kMaxPathLength && path.find('\0') == std::string::npos;
}

std::string LocalSocket::ErrorText(int code) {
    switch (code) {
        case 0:
            return "no error";
        case kErrorPathTooLong:
            return "socket path too long for a local address";
        case kErrorNotOpen:
            return "socket not open";
        case kErrorEmptyPath:
            return "socket path empty";
        default:
            break;
    }
    char text[256] = {};
    // The GNU strerror_r may answer a static text instead of filling ours.
    const char* message = ::strerror_r(code, text, sizeof(text));
    return message != nullptr ? std::string(message) : std::string("error ") + std::to_string(code);
}

bool LocalSocket::Fail(int code) {
    error_ = code;
    return false;
}

bool LocalSocket::FailIfCut() { return cut_.load() ? Fail(ECANCELED) : true; }

bool LocalSocket::Create() {
    Close();
    error_ = 0;
    if (!FailIfCut()) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fail(errno);
    {
        std::lock_guard<std::mutex> lock(fd_mutex_);
        fd_ = fd;
    }
    // A cut that came while the socket was made found nothing to shut down.
    return FailIfCut();
}

bool LocalSocket::WaitReady(short events, Deadline deadline) {
    for (;;) {
        const int timeout = RemainingMilliseconds(deadline);
        if (timeout == 0) return Fail(ETIMEDOUT);
        pollfd entry{fd_, events, 0};
        const int ready = ::poll(&entry, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (ready == 0) continue;  // the next pass finds the deadline passed
        if (!FailIfCut()) return false;
        if ((entry.revents & POLLNVAL) != 0) return Fail(EBADF);
        // Errors and hang-ups are reported by the call that follows.
        return true;
    }
}

bool LocalSocket::Connect(const std::string& path, Deadline deadline) {
    if (fd_ < 0) return Fail(kErrorNotOpen);
    if (path.empty()) return Fail(kErrorEmptyPath);
    sockaddr_un address;
    if (!FillAddress(path, &address)) return Fail(kErrorPathTooLong);
    bool interrupted = false;
    for (;;) {
        // A peer whose backlog is full is tried again and again: a cut ends
        // the tries.
        if (!FailIfCut()) return false;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) break;
        const int error = errno;
        if (error == EISCONN && interrupted) break;
        if (error == EINTR) {
            interrupted = true;
            continue;
        }
        if (error == EAGAIN) {
            const int left = RemainingMilliseconds(deadline);
            if (left == 0) return Fail(ETIMEDOUT);
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kConnectRetryPause,
                                                                            std::chrono::milliseconds(left)));
            continue;
        }
        if (error != EINPROGRESS && error != EALREADY) return Fail(error);
        if (!WaitReady(POLLOUT, deadline)) return false;
        int pending = 0;
        socklen_t length = sizeof(pending);
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return Fail(errno);
        if (pending != 0) return Fail(pending);
        break;
    }
    // A cut that came during the connect found no connection to shut down.
    if (!FailIfCut()) return false;
    error_ = 0;
    return true;
}

bool LocalSocket::WriteAll(const void* data, std::size_t size, Deadline deadline, std::size_t* written) {
    std::size_t done = 0;
    const auto report = [&] {
        if (written != nullptr) *written = done;
    };
    if (fd_ < 0) {
        report();
        return Fail(kErrorNotOpen);
    }
    if (!FailIfCut()) {
        report();
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (done < size) {
        const ssize_t sent = ::send(fd_, bytes + done, size - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            // A peer that takes a few bytes at a time gets no more time than
            // one that takes none.
            if (done < size && Clock::now() >= deadline) {
                report();
                return Fail(ETIMEDOUT);
            }
            continue;
        }
        const int error = sent < 0 ? errno : EAGAIN;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            report();
            // A cut connection answers EPIPE: the cut is the reason.
            return FailIfCut() ? Fail(error) : false;
        }
        if (!WaitReady(POLLOUT, deadline)) {
            report();
            return false;
        }
    }
    report();
    error_ = 0;
    return true;
}

bool LocalSocket::ReadFull(void* buffer, std::size_t size, Deadline deadline, std::size_t* received) {
    std::size_t done = 0;
    const auto report = [&] {
        if (received != nullptr) *received = done;
    };
    if (fd_ < 0) {
        report();
        return Fail(kErrorNotOpen);
    }
    if (!FailIfCut()) {
        report();
        return false;
    }
    char* bytes = static_cast<char*>(buffer);
    while (done < size) {
        const ssize_t got = ::recv(fd_, bytes + done, size - done, 0);
        if (got == 0) {
            // A cut reads as an end of the stream: it is no answer of the
            // peer's.
            if (!FailIfCut()) {
                report();
                return false;
            }
            break;  // the peer has closed: what came is all there is
        }
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            if (done < size && Clock::now() >= deadline) {
                report();
                return Fail(ETIMEDOUT);
            }
            continue;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            report();
            return FailIfCut() ? Fail(error) : false;
        }
        if (!WaitReady(POLLIN, deadline)) {
            report();
            return false;
        }
    }
    report();
    error_ = 0;
    return true;
}

bool LocalSocket::GetPeerCredentials(PeerCredentials* credentials) {
    if (fd_ < 0) return Fail(kErrorNotOpen);
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return Fail(errno);
    if (credentials != nullptr) {
        credentials->pid = peer.pid;
        credentials->uid = peer.uid;
        credentials->gid = peer.gid;
    }
    error_ = 0;
    return true;
}

bool LocalSocket::SetSendBufferSize(int bytes) {
    if (fd_ < 0) return Fail(kErrorNotOpen);
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) != 0) return Fail(errno);
    return true;
}

bool LocalSocket::SetReceiveBufferSize(int bytes) {
    if (fd_ < 0) return Fail(kErrorNotOpen);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0) return Fail(errno);
    return true;
}

void LocalSocket::Close() {
    std::lock_guard<std::mutex> lock(fd_mutex_);
    if (fd_ < 0) return;
    // Linux releases the descriptor even when close is interrupted, so it is
    // never closed twice.
    ::close(fd_);
    fd_ = -1;
}

void LocalSocket::Cut() {
    cut_ = true;
    std::lock_guard<std::mutex> lock(fd_mutex_);
    // Wakes a poll, recv or send of the owner at once; the descriptor stays
    // the owner's to close.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace orvf
