/*
 * Turns platform faults into error events, one per kind. The public methods and the installed
 * fault handler all end in Detect, which uses the kind's name as its key in reported_ and lets
 * only the first report on to the log and the error manager.
 */
#include "core/SystemErrorManager.h"

#include "core/ErrorManager.h"
#include "foundation/Constants.h"
#include "foundation/DeviceUtility.h"
#include "foundation/LoggerLog.h"
#include "foundation/SystemFaultReport.h"
#include "foundation/TimeStamp.h"
#include "settings/SystemSettingXmlManager.h"

namespace orvf {

namespace {
const std::string kTag = "SystemErrMgr";
}

SystemErrorManager::SystemErrorManager() {
    // The handler captures nothing and looks the instance up at each fault, so it holds no pointer
    // to an object that ResetInstanceForTest has replaced. Abnormal restart has no fault value
    // here and is reported by a direct call.
    SystemFaultReport::SetHandler([](SystemFault fault) {
        switch (fault) {
            case SystemFault::kFileOperation:
                SystemErrorManager::GetInstance()->DetectFileOperationError();
                break;
            case SystemFault::kSdCard:
                SystemErrorManager::GetInstance()->DetectSDCardError();
                break;
            case SystemFault::kDatabase:
                SystemErrorManager::GetInstance()->DetectDBError();
                break;
        }
    });
}

SystemErrorManager::~SystemErrorManager() = default;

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
        // The name is recorded before anything is reported, and the lock is released first. Should
        // the reporting itself raise "DBError" again, the nested call finds the name and returns,
        // instead of looping or blocking on this non-recursive mutex.
        if (!reported_.insert(name).second) return;
    }
    LoggerLog::Warning(kTag, message);
    NotifySystemError(name);
}

void SystemErrorManager::NotifySystemError(const std::string& name) {
    std::string physical_id = SystemSettingXmlManager::GetInstance()->GetLoggerId();
    // A logger without an id in its settings is identified by its board serial.
    if (physical_id.empty()) physical_id = DeviceUtility::GetBoardSerial();
    ErrorManager::GetInstance()->DetectError(TimeStamp(), kErrorLevel8, physical_id, name, "", "", 0, "", "");
}

}  // namespace orvf
