#include "core/LoggerManager.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const std::string kTag = "LoggerMgr";

std::mutex g_kill_handler_mutex;
std::function<void()> g_kill_handler;

}  // namespace

LoggerManager::~LoggerManager() = default;

void LoggerManager::KillLoggerProcess() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(g_kill_handler_mutex);
        handler = g_kill_handler;
    }
    if (handler) {
        handler();
        return;
    }
    // Our own process only, by id: another daemon of the same name is never hit.
    const pid_t pid = ::getpid();
    const int status = ::kill(pid, SIGTERM) == 0 ? 0 : errno;
    LoggerLog::Info(kTag, "Cmd[kill -SIGTERM " + std::to_string(pid) + "] rt [" + std::to_string(status) + "]");
}

void LoggerManager::SetKillHandlerForTest(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(g_kill_handler_mutex);
    g_kill_handler = std::move(handler);
}

}  // namespace orvf
