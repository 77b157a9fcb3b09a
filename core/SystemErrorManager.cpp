#include "core/SystemErrorManager.h"

#include "foundation/LoggerLog.h"
#include "foundation/SystemFaultReport.h"

namespace orvf {

namespace {
const std::string kTag = "SystemErrMgr";
}

SystemErrorManager::SystemErrorManager() {
    SystemFaultReport::SetHandler([](SystemFault fault) {
        switch (fault) {
            case SystemFault::kFileOperation:
                SystemErrorManager::GetInstance()->DetectFileOperationError();
                break;
            case SystemFault::kSdCard:
                SystemErrorManager::GetInstance()->DetectSDCardError();
                break;
        }
    });
}

SystemErrorManager* SystemErrorManager::GetInstance() { return Singleton<SystemErrorManager>::Get(); }

void SystemErrorManager::ResetInstanceForTest() { Singleton<SystemErrorManager>::Reset(); }

void SystemErrorManager::DetectAbnormalRestart() { Detect("AbnormalRestart", "Detect abnormal rstart."); }
void SystemErrorManager::DetectFileOperationError() { Detect("FileOperationError", "Detect file ope err."); }
void SystemErrorManager::DetectDBError() { Detect("DBError", "Detect DB err."); }
void SystemErrorManager::DetectSDCardError() { Detect("SDCardError", "Detect SDCard err."); }

std::size_t SystemErrorManager::ReportedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reported_.size();
}

void SystemErrorManager::Detect(const std::string& name, const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!reported_.insert(name).second) return;
    }
    LoggerLog::Warning(kTag, message);
    // The event itself goes to the error manager once the event path exists.
}

}  // namespace orvf
