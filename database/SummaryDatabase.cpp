#include "database/SummaryDatabase.h"

#include <mutex>
#include <utility>

namespace orvf {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never freed at exit, so that a late caller finds it still there.
SummaryDatabase*& InstancePointer() {
    static SummaryDatabase* instance = nullptr;
    return instance;
}

}  // namespace

SummaryDatabase::~SummaryDatabase() = default;

SummaryDatabase* SummaryDatabase::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstancePointer() == nullptr) InstancePointer() = new SummaryDatabase();
    return InstancePointer();
}

void SummaryDatabase::ResetInstanceForTest() {
    SummaryDatabase* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        std::swap(instance, InstancePointer());
    }
    delete instance;
}

void SummaryDatabase::DeleteOldDataBaseFile() {}

bool SummaryDatabase::BackupSummaryDatabase() { return false; }

}  // namespace orvf
