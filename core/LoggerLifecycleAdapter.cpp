#include "core/LoggerLifecycleAdapter.h"

#include "core/LoggerManager.h"

namespace orvf {

LoggerLifecycleAdapter::LoggerLifecycleAdapter() = default;

LoggerLifecycleAdapter::~LoggerLifecycleAdapter() = default;

void LoggerLifecycleAdapter::StartLogging() { LoggerManager::GetInstance()->StartLogging(); }

void LoggerLifecycleAdapter::StopLogging() { LoggerManager::GetInstance()->StopLogging(); }

void LoggerLifecycleAdapter::StartRebootSequence() { LoggerManager::GetInstance()->StartRebootSequence(); }

void LoggerLifecycleAdapter::CancelRebootSequence() { LoggerManager::GetInstance()->CancelRebootSequence(); }

void LoggerLifecycleAdapter::KillLoggerProcess() { LoggerManager::KillLoggerProcess(); }

std::uint8_t LoggerLifecycleAdapter::GetEditState() { return LoggerManager::GetInstance()->GetEditState(); }

}  // namespace orvf
