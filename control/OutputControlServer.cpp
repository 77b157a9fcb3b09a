#include "control/OutputControlServer.h"

#include "foundation/LoggerLog.h"

namespace orvf {

OutputControlServer::OutputControlServer() = default;

OutputControlServer::~OutputControlServer() = default;

void OutputControlServer::run() {
    LoggerLog::Debug("OCtlSrv", "OCtl Srv: no local socket in this build.");
}

void OutputControlServer::Close() {}

}  // namespace orvf
