#include "upload/ZelSettingXmlManager.h"

#include <mutex>
#include <utility>

namespace orvf {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never freed at exit, so that a late caller finds it still there.
ZelSettingXmlManager*& InstancePointer() {
    static ZelSettingXmlManager* instance = nullptr;
    return instance;
}

}  // namespace

ZelSettingXmlManager::~ZelSettingXmlManager() = default;

ZelSettingXmlManager* ZelSettingXmlManager::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstancePointer() == nullptr) InstancePointer() = new ZelSettingXmlManager();
    return InstancePointer();
}

void ZelSettingXmlManager::ResetInstanceForTest() {
    ZelSettingXmlManager* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        std::swap(instance, InstancePointer());
    }
    delete instance;
}

}  // namespace orvf
