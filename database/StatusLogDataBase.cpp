#include "database/StatusLogDataBase.h"

#include <mutex>

namespace orvf {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never freed at exit, so that a late caller finds it still there.
StatusLogDataBase*& InstancePointer() {
    static StatusLogDataBase* instance = nullptr;
    return instance;
}

}  // namespace

StatusLogDataBase::~StatusLogDataBase() = default;

StatusLogDataBase* StatusLogDataBase::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstancePointer() == nullptr) InstancePointer() = new StatusLogDataBase();
    return InstancePointer();
}

void StatusLogDataBase::ResetInstanceForTest() {
    StatusLogDataBase* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        std::swap(instance, InstancePointer());
    }
    delete instance;
}

void StatusLogDataBase::DeleteOldDataBaseFile() {}

std::shared_ptr<StatusLogData> StatusLogDataBase::GetLatestPowerOffStatusLog(const TimeStamp& /*from*/,
                                                                             const TimeStamp& /*to*/) {
    return nullptr;
}

}  // namespace orvf
