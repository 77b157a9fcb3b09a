#pragma once

#include "foundation/Singleton.h"

namespace orvf {

// Keeps the device settings in step with the cloud server.
// Stand-in: the least its callers need until the real class replaces it.
// No sync thread is started.
class DeviceSettingXmlSyncManager {
public:
    virtual ~DeviceSettingXmlSyncManager();

    static DeviceSettingXmlSyncManager* GetInstance();
    static void ResetInstanceForTest();

    // Starts the device-settings sync thread (force: even when a sync ran
    // in this run; random_wait: wait a random number of minutes first).
    void SyncDeviceSettingXmlWithCloud(bool force, bool random_wait);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    DeviceSettingXmlSyncManager() = default;
};

}  // namespace orvf
