#include "upload/DeviceSettingXmlSyncManager.h"

#include <mutex>
#include <utility>

namespace orvf {

DeviceSettingXmlSyncManager::~DeviceSettingXmlSyncManager() = default;

DeviceSettingXmlSyncManager* DeviceSettingXmlSyncManager::GetInstance() { return Singleton<DeviceSettingXmlSyncManager>::Get(); }

void DeviceSettingXmlSyncManager::ResetInstanceForTest() { Singleton<DeviceSettingXmlSyncManager>::Reset(); }

void DeviceSettingXmlSyncManager::SyncDeviceSettingXmlWithCloud(bool /*force*/, bool /*random_wait*/) {}

}  // namespace orvf
