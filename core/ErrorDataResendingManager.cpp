#include "core/ErrorDataResendingManager.h"

#include <mutex>
#include <utility>

namespace orvf {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never freed at exit, so that a late caller finds it still there.
ErrorDataResendingManager*& InstancePointer() {
    static ErrorDataResendingManager* instance = nullptr;
    return instance;
}

}  // namespace

ErrorDataResendingManager::~ErrorDataResendingManager() = default;

ErrorDataResendingManager* ErrorDataResendingManager::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstancePointer() == nullptr) InstancePointer() = new ErrorDataResendingManager();
    return InstancePointer();
}

void ErrorDataResendingManager::ResetInstanceForTest() {
    ErrorDataResendingManager* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        std::swap(instance, InstancePointer());
    }
    delete instance;
}

void ErrorDataResendingManager::Start() { running_ = true; }

void ErrorDataResendingManager::Stop() { running_ = false; }

bool ErrorDataResendingManager::IsRunning() const { return running_; }

}  // namespace orvf
