#include "command/LoggerServer.h"

#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const char kTag[] = "LSrv";

}  // namespace

LoggerServer::LoggerServer() = default;

LoggerServer::~LoggerServer() { Stop(); }

void LoggerServer::Start() {
    if (running_.exchange(true)) return;
    LoggerLog::Info(kTag, "HTTP server start: not available in this build.");
}

void LoggerServer::Stop() {
    if (!running_.exchange(false)) return;
    LoggerLog::Info(kTag, "HTTP server stop.");
}

bool LoggerServer::IsRunning() const { return running_; }

}  // namespace orvf
