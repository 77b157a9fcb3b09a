#include "upload/DeviceSettingXmlSyncManager.h"

#include <mutex>
#include <utility>

namespace orvf {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never freed at exit, so that a late caller finds it still there.
DeviceSettingXmlSyncManager*& InstancePointer() {
    static DeviceSettingXmlSyncManager* instance = nullptr;
    return instance;
}

}  // namespace

DeviceSettingXmlSyncManager::~DeviceSettingXmlSyncManager() = default;

DeviceSettingXmlSyncManager* DeviceSettingXmlSyncManager::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstancePointer() == nullptr) InstancePointer() = new DeviceSettingXmlSyncManager();
    return InstancePointer();
}

void DeviceSettingXmlSyncManager::ResetInstanceForTest() {
    DeviceSettingXmlSyncManager* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        std::swap(instance, InstancePointer());
    }
    delete instance;
}

void DeviceSettingXmlSyncManager::SyncDeviceSettingXmlWithCloud(bool /*force*/, bool /*random_wait*/) {}

}  // namespace orvf
