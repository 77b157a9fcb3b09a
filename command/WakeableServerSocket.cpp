#include "command/WakeableServerSocket.h"

#include <Poco/Net/ServerSocketImpl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace orvf {

class WakeableServerSocket::Impl : public Poco::Net::ServerSocketImpl {
public:
    Impl() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    bool poll(const Poco::Timespan& timeout, int mode) override {
        // Only the wait for a connection is made to sleep; without an
        // eventfd everything stays as Poco does it.
        if (mode != SELECT_READ || wake_fd_ < 0) return ServerSocketImpl::poll(timeout, mode);
        if (woken_.load()) {
            // The stop follows the wake at once: let its thread run.
            std::this_thread::yield();
            return false;
        }
        struct pollfd fds[2] = {{sockfd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) return false;
        return (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !woken_.load();
    }

    void Wake() {
        woken_.store(true);
        if (wake_fd_ >= 0) {
            const std::uint64_t one = 1;
            (void)::write(wake_fd_, &one, sizeof one);
        }
    }

protected:
    ~Impl() override {
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

private:
    const int wake_fd_;
    std::atomic<bool> woken_{false};
};

WakeableServerSocket::WakeableServerSocket() : WakeableServerSocket(new Impl) {}

WakeableServerSocket::WakeableServerSocket(Impl* impl) : Poco::Net::ServerSocket(impl, true), impl_(impl) {}

WakeableServerSocket::~WakeableServerSocket() = default;

void WakeableServerSocket::Wake() { impl_->Wake(); }

}  // namespace orvf
