#include "core/ErrorManager.h"

#include "foundation/LoggerLog.h"
#include "rs485/InputContactResult.h"

#include <mutex>
#include <string>
#include <utility>

namespace orvf {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never freed at exit, so that a late caller finds it still there.
ErrorManager*& InstancePointer() {
    static ErrorManager* instance = nullptr;
    return instance;
}

}  // namespace

ErrorManager::~ErrorManager() = default;

ErrorManager* ErrorManager::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstancePointer() == nullptr) InstancePointer() = new ErrorManager();
    return InstancePointer();
}

void ErrorManager::ResetInstanceForTest() {
    ErrorManager* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        std::swap(instance, InstancePointer());
    }
    delete instance;
}

void ErrorManager::InputContactChange(std::shared_ptr<std::vector<std::shared_ptr<InputContactResult>>> list) {
    const std::size_t count = list ? list->size() : 0;
    LoggerLog::Info("ErrMgr", "InputContactChange list size:" + std::to_string(count));
    if (list) {
        for (const auto& record : *list) {
            if (!record) continue;
            LoggerLog::Warning("DI/DO", "output ct chg [" + std::to_string(record->GetContactNumber()) + "-" +
                                            record->GetStateText() + "]. err_cd:" + record->GetErrorCode());
        }
    }
    LoggerLog::Info("ErrMgr", "InputContactChange end list size:" + std::to_string(count));
}

}  // namespace orvf
