#include "control/OutputControlServer.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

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
// One pass of the accept wait; Close wakes it at once by connecting.
constexpr auto kAcceptPass = std::chrono::milliseconds(5000);
// After a shortage of descriptors or memory (or an unknown failure).
constexpr auto kBackOff = std::chrono::milliseconds(1000);

}  // namespace

OutputControlServer::OutputControlServer() : channel_(std::make_unique<Channel>(1)) { channel_->Start(); }

OutputControlServer::~OutputControlServer() {
    Close();
    channel_.reset();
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
    wake_.wait_for(lock, kBackOff, [&] { return stop_; });
    return !stop_;
}

void OutputControlServer::Close() {
    std::string path;
    bool listening = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        path = path_;
        listening = listening_;
    }
    wake_.notify_all();
    // A connection of our own wakes the accept wait.
    if (listening) {
        LocalSocket wake;
        if (wake.Create()) wake.Connect(path, LocalSocket::Clock::now() + std::chrono::milliseconds(500));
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
        path_ = path;
        listening_ = true;
    }
    while (!Stopping()) {
        LocalSocket connection;
        if (listener.Accept(&connection, LocalSocket::Clock::now() + kAcceptPass)) {
            if (Stopping()) break;
            channel_->Post(new OControlSocketWork(std::move(connection)));
            continue;
        }
        const int error = listener.Error();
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
