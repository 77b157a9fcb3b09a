#include "core/ErrorDataResendingManager.h"

#include <mutex>
#include <utility>

namespace orvf {

ErrorDataResendingManager::~ErrorDataResendingManager() = default;

ErrorDataResendingManager* ErrorDataResendingManager::GetInstance() { return Singleton<ErrorDataResendingManager>::Get(); }

void ErrorDataResendingManager::ResetInstanceForTest() { Singleton<ErrorDataResendingManager>::Reset(); }

void ErrorDataResendingManager::Start() { running_ = true; }

void ErrorDataResendingManager::Stop() { running_ = false; }

bool ErrorDataResendingManager::IsRunning() const { return running_; }

}  // namespace orvf
