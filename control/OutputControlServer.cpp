/*
 * Accepts connections on a local socket and posts each one as work to a channel, so the accept
 * loop does not wait for a client to be served. The loop in run waits on two descriptors, the
 * listening socket and an event descriptor that Close writes. The stop flag, guarded by the mutex,
 * decides whether the loop goes on; the descriptor and the condition variable only wake it.
 */
#include "control/OutputControlServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "control/OControlSocketWork.h"
#include "foundation/Channel.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "platform/LocalSocket.h"
#include "platform/LocalSocketListener.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

const std::string kTag = "OCSvr";
constexpr int kBacklog = 100;
// One pass of the accept wait, only when no stop descriptor could be made
// (otherwise the wait lasts until a connection or Close).
constexpr auto kAcceptPass = std::chrono::milliseconds(5000);
// After a shortage of descriptors or memory (or an unknown failure).
constexpr auto kBackOff = std::chrono::milliseconds(1000);

}  // namespace

OutputControlServer::OutputControlServer()
    : channel_(std::make_unique<Channel>(1)), stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    channel_->Start();
}

OutputControlServer::~OutputControlServer() {
    // The thread in run must have ended before destruction, since it uses the channel and the stop
    // descriptor released here.
    Close();
    channel_.reset();
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

bool OutputControlServer::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

bool OutputControlServer::IsListening() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listening_;
}

bool OutputControlServer::Pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting too, so a Close that came earlier ends the pause at
    // once.
    wake_.wait_for(lock, kBackOff, [&] { return stop_; });
    return !stop_;
}

void OutputControlServer::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (stop_fd_ >= 0) {
        // An eventfd takes writes of exactly eight bytes. Nothing reads the count back, so the
        // descriptor stays readable and later waits return at once.
        const std::uint64_t one = 1;
        (void)!::write(stop_fd_, &one, sizeof one);
    }
}

void OutputControlServer::run() {
    const std::string path = FileUtil::Rooted(LoggerSettingXmlManager::GetInstance()->GetLoggerSocketPath());
    const std::string folder = FileUtil::GetParentPath(path);
    if (!folder.empty() && !FileUtil::Exists(folder)) {
        FileUtil::CreateDirectory(folder, true);
        ::chmod(folder.c_str(), 0750);
    }
    LocalSocketListener listener;
    if (Stopping()) return;
    if (!listener.Listen(path, kBacklog)) {
        LoggerLog::Error(kTag, "listen fail. path:[" + LogSafeText::Escape(path) + "] error:[" +
                                   LocalSocket::ErrorText(listener.Error()) + "]");
        return;
    }
    // Only the daemon's user (and root) may announce.
    ::chmod(path.c_str(), 0660);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listening_ = true;
    }
    const int pass_ms = stop_fd_ >= 0 ? -1 : static_cast<int>(kAcceptPass.count());
    while (!Stopping()) {
        // Sleeps until a client connects or Close writes the stop descriptor.
        pollfd fds[2] = {{listener.Fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        // poll skips a negative descriptor, so without a stop descriptor the second entry is inert
        // and the 5000 ms limit brings the loop back to check the flag.
        const int wait_error = ::poll(fds, 2, pass_ms) < 0 ? errno : 0;
        if (wait_error != 0 && wait_error != EINTR) {
            LoggerLog::Warning(kTag, "accept fail. error:[" + LocalSocket::ErrorText(wait_error) + "]");
            if (!Pause()) break;
            continue;
        }
        // Reached after a timeout, a signal or a wake-up by Close; the loop condition then
        // decides.
        if (fds[0].revents == 0) continue;
        LocalSocket connection;
        if (listener.Accept(&connection, LocalSocket::Clock::now())) {
            // Close may have come during the accept; the connection is then dropped unserved when
            // it goes out of scope.
            if (Stopping()) break;
            channel_->Post(new OControlSocketWork(std::move(connection)));
            continue;
        }
        const int error = listener.Error();
        // These errors concern one attempt or one client, so the loop retries without a pause;
        // others wait first, to avoid spinning.
        if (error == ETIMEDOUT || error == EINTR || error == ECONNABORTED) continue;
        LoggerLog::Warning(kTag, "accept fail. error:[" + LocalSocket::ErrorText(error) + "]");
        if (!Pause()) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listening_ = false;
    }
    listener.Close();
}

}  // namespace orvf
