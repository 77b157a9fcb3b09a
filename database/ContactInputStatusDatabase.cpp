#include "database/ContactInputStatusDatabase.h"

#include <mutex>
#include <utility>

namespace orvf {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never freed at exit, so that a late caller finds it still there.
ContactInputStatusDatabase*& InstancePointer() {
    static ContactInputStatusDatabase* instance = nullptr;
    return instance;
}

}  // namespace

ContactInputStatusDatabase::~ContactInputStatusDatabase() = default;

ContactInputStatusDatabase* ContactInputStatusDatabase::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstancePointer() == nullptr) InstancePointer() = new ContactInputStatusDatabase();
    return InstancePointer();
}

void ContactInputStatusDatabase::ResetInstanceForTest() {
    ContactInputStatusDatabase* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        std::swap(instance, InstancePointer());
    }
    delete instance;
}

void ContactInputStatusDatabase::UpdateStatusData() {}

void ContactInputStatusDatabase::ClearAllData() {}

}  // namespace orvf
