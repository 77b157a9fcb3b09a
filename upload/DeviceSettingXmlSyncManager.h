#pragma once

namespace orvf {

// Keeps the device settings in step with the cloud server. Stand-in: no
// sync thread is started; the upload subsystem fills it in.
class DeviceSettingXmlSyncManager {
public:
    virtual ~DeviceSettingXmlSyncManager();

    static DeviceSettingXmlSyncManager* GetInstance();
    static void ResetInstanceForTest();

    // Starts the device-settings sync thread (force: even when a sync ran
    // in this run; random_wait: wait a random number of minutes first).
    void SyncDeviceSettingXmlWithCloud(bool force, bool random_wait);

private:
    DeviceSettingXmlSyncManager() = default;
};

}  // namespace orvf
