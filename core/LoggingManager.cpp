#include "core/LoggingManager.h"

#include "foundation/LoggerLog.h"
#include "settings/SystemSettingXmlManager.h"

#include <mutex>
#include <utility>

namespace orvf {

LoggingManager::~LoggingManager() = default;

LoggingManager* LoggingManager::GetInstance() { return Singleton<LoggingManager>::Get(); }

void LoggingManager::ResetInstanceForTest() { Singleton<LoggingManager>::Reset(); }

namespace {

const char kTag[] = "LgMgr";

}  // namespace

int LoggingManager::StartLogging() {
    // The status log holds no unrecovered device error yet.
    LoggerLog::Info(kTag, "LoadUnrecoveredErrFromDatBase : dev no err.");
    if (SystemSettingXmlManager::GetInstance()->GetChannelList() == nullptr || logging_) return 0;
    logging_ = true;
    return 0;
}

void LoggingManager::StopLogging() { logging_ = false; }

bool LoggingManager::IsLogging() const { return logging_; }

}  // namespace orvf
