#include "upload/SummaryManager.h"

#include <mutex>
#include <utility>

namespace orvf {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never freed at exit, so that a late caller finds it still there.
SummaryManager*& InstancePointer() {
    static SummaryManager* instance = nullptr;
    return instance;
}

}  // namespace

SummaryManager::~SummaryManager() = default;

SummaryManager* SummaryManager::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstancePointer() == nullptr) InstancePointer() = new SummaryManager();
    return InstancePointer();
}

void SummaryManager::ResetInstanceForTest() {
    SummaryManager* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        std::swap(instance, InstancePointer());
    }
    delete instance;
}

void SummaryManager::Start(std::int32_t /*period_minutes*/) { running_ = true; }

void SummaryManager::Stop(std::int32_t /*mode*/) { running_ = false; }

bool SummaryManager::IsRunning() const { return running_; }

}  // namespace orvf
