#include "core/ErrorManager.h"

#include "foundation/LoggerLog.h"
#include "rs485/InputContactResult.h"

#include <mutex>
#include <string>
#include <utility>

namespace orvf {

ErrorManager::~ErrorManager() = default;

ErrorManager* ErrorManager::GetInstance() { return Singleton<ErrorManager>::Get(); }

void ErrorManager::ResetInstanceForTest() { Singleton<ErrorManager>::Reset(); }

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
