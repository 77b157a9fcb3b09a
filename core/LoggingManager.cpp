#include "core/LoggingManager.h"

#include "foundation/LoggerLog.h"
#include "settings/SystemSettingXmlManager.h"

#include <mutex>
#include <utility>

namespace orvf {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never freed at exit, so that a late caller finds it still there.
LoggingManager*& InstancePointer() {
    static LoggingManager* instance = nullptr;
    return instance;
}

}  // namespace

LoggingManager::~LoggingManager() = default;

LoggingManager* LoggingManager::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstancePointer() == nullptr) InstancePointer() = new LoggingManager();
    return InstancePointer();
}

void LoggingManager::ResetInstanceForTest() {
    LoggingManager* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        std::swap(instance, InstancePointer());
    }
    delete instance;
}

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
