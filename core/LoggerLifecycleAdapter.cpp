#include "core/LoggerLifecycleAdapter.h"

#include "core/AlertMailManager.h"
#include "core/LoggerManager.h"
#include "upload/SendRequestResult.h"

namespace orvf {

LoggerLifecycleAdapter::LoggerLifecycleAdapter() = default;

LoggerLifecycleAdapter::~LoggerLifecycleAdapter() = default;

void LoggerLifecycleAdapter::StartLogging() { LoggerManager::GetInstance()->StartLogging(); }

void LoggerLifecycleAdapter::StopLogging() { LoggerManager::GetInstance()->StopLogging(); }

void LoggerLifecycleAdapter::StartRebootSequence() { LoggerManager::GetInstance()->StartRebootSequence(); }

void LoggerLifecycleAdapter::CancelRebootSequence() { LoggerManager::GetInstance()->CancelRebootSequence(); }

void LoggerLifecycleAdapter::KillLoggerProcess() { LoggerManager::KillLoggerProcess(); }

std::uint8_t LoggerLifecycleAdapter::GetEditState() { return LoggerManager::GetInstance()->GetEditState(); }

void LoggerLifecycleAdapter::SetEditState(std::uint8_t state) { LoggerManager::GetInstance()->SetEditState(state); }

void LoggerLifecycleAdapter::RunPostCloudCooperationScript() {
    LoggerManager::GetInstance()->RunPostCloudCooperationScript();
}

bool LoggerLifecycleAdapter::SendAppVersion(const std::string& status, const std::string& identifier,
                                            const std::string& detail) {
    return LoggerManager::GetInstance()->SendAppVersion(status, identifier, detail);
}

void LoggerLifecycleAdapter::StopProhibitedWatchdog() { LoggerManager::GetInstance()->StopProhibitedWatchdog(); }

std::shared_ptr<SendRequestResult> LoggerLifecycleAdapter::SendLoggerAlertMailNow(
    const std::string& level, const std::string& error_code, const std::string& description,
    const std::string& pcs_name, const std::string& device_name, const std::string& contact_number,
    const std::string& contact_name) {
    std::shared_ptr<SendRequestResult> result = AlertMailManager(level).SendLoggerAlertMailNow(
        error_code, description, pcs_name, device_name, contact_number, contact_name);
    return result ? result : std::make_shared<SendRequestResult>(SendRequestResult::kCodeNotRun);
}

}  // namespace orvf
