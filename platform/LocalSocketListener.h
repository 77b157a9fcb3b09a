#pragma once

#include <sys/types.h>

#include <string>

#include "platform/LocalSocket.h"

namespace orvf {

// A listening local (AF_UNIX) stream socket bound to a path: the serving side
// of a local link. Failures are codes as in LocalSocket (Error, ErrorText).
//
// Listen removes a socket file that nobody listens on any more (left by a
// process that ended without closing); a file that is no socket, or a socket
// that still answers, is left alone and refused. Close removes the socket
// file, as long as it is still the one this listener made.
//
// One thread uses an object at a time; Close from another thread while
// Accept waits is not supported (Accept's deadline bounds the wait).
class LocalSocketListener {
public:
    LocalSocketListener();
    ~LocalSocketListener();

    LocalSocketListener(const LocalSocketListener&) = delete;
    LocalSocketListener& operator=(const LocalSocketListener&) = delete;

    bool Listen(const std::string& path, int backlog = 8);
    // Waits for the next connection until the deadline; the accepted socket
    // is non-blocking and close-on-exec like every LocalSocket.
    bool Accept(LocalSocket* connection, LocalSocket::Deadline deadline);
    void Close();

    bool IsListening() const { return fd_ >= 0; }
    // For a caller that sleeps on the listener and other descriptors at once
    // (poll for POLLIN, then Accept); -1 when not listening.
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    int Error() const { return error_; }

private:
    bool Fail(int code);
    // Makes room for the socket file; false (with the code) when the path is
    // taken by something that must not be removed.
    bool RemoveStale(const std::string& path);

    int fd_ = -1;
    int error_ = 0;
    std::string path_;
    // The file this listener bound, to tell it from a later one at the path.
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace orvf
