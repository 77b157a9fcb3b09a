#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace orvf {

// One stream connection in the local (AF_UNIX) domain: the links with the
// sibling daemons (the communication daemon, the output-control daemon).
//
// Every operation that can block takes a deadline on the steady clock and
// keeps it across all its partial reads and writes, so a peer that trickles
// bytes cannot hold the caller past it. The descriptor is non-blocking and
// close-on-exec; writes never raise SIGPIPE.
//
// Failures are answered with false and kept as a code (Error()): an errno
// value, or one of the kError codes below; ErrorText turns either into text.
// Nothing here logs: the caller knows what the failure means.
//
// One thread uses an object at a time; only Cut may come from another one.
class LocalSocket {
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;

    // sun_path holds 108 bytes: 107 for the path and its terminating NUL.
    static constexpr std::size_t kMaxPathLength = 107;

    // Codes of our own, above every errno value.
    static constexpr int kErrorPathTooLong = 100001;
    static constexpr int kErrorNotOpen = 100002;
    static constexpr int kErrorEmptyPath = 100003;

    struct PeerCredentials {
        pid_t pid = 0;
        uid_t uid = 0;
        gid_t gid = 0;
    };

    LocalSocket();
    // Takes over a connected descriptor (the listener's accept).
    explicit LocalSocket(int fd);
    ~LocalSocket();

    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    LocalSocket(LocalSocket&& other) noexcept;
    LocalSocket& operator=(LocalSocket&& other) noexcept;

    // Whether a path can be put into a local socket address.
    static bool FitsAddress(const std::string& path);
    // The text of a code of Error(): the system's text for an errno value.
    static std::string ErrorText(int code);

    // A new socket; an open one is closed first.
    bool Create();
    // Connects the created socket. A path that does not fit an address is
    // refused before anything is tried.
    bool Connect(const std::string& path, Deadline deadline);
    // Writes all bytes; each write goes on where the last one ended.
    // `written` (optional) tells how many went out, also on failure.
    bool WriteAll(const void* data, std::size_t size, Deadline deadline, std::size_t* written = nullptr);
    // Reads until the buffer is full or the peer has closed; `received`
    // (optional) tells how many bytes arrived, also on failure.
    bool ReadFull(void* buffer, std::size_t size, Deadline deadline, std::size_t* received = nullptr);
    // The credentials of the process at the other end, as the kernel saw
    // them when the connection was made.
    bool GetPeerCredentials(PeerCredentials* credentials);
    // Kernel buffer sizes (the kernel may round them).
    bool SetSendBufferSize(int bytes);
    bool SetReceiveBufferSize(int bytes);
    void Close();
    // Ends the connection from another thread: an operation blocked in it
    // returns at once, and every later one fails, with ECANCELED (a stop or
    // a power failure does not wait for a peer that hangs). The owner keeps
    // the object alive meanwhile; the cut lasts for the object's life.
    void Cut();
    bool IsCut() const { return cut_.load(); }

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Code of the last failure; 0 after a success.
    int Error() const { return error_; }

private:
    bool Fail(int code);
    // Waits until the descriptor is ready for the events or the deadline
    // has passed (ETIMEDOUT).
    bool WaitReady(short events, Deadline deadline);

    // Fails with ECANCELED once the socket is cut.
    bool FailIfCut();

    int fd_ = -1;
    int error_ = 0;
    std::atomic<bool> cut_{false};
    // Keeps a cut from shutting down a descriptor number that Close has
    // given back to the system meanwhile.
    std::mutex fd_mutex_;
};

}  // namespace orvf
