#pragma once

#include <Poco/Runnable.h>

namespace orvf {

class DeviceSettingXmlSyncManager;

// The work of the device-file sync thread: the manager's SendDataProc with
// the thread's random-wait flag.
class SyncDeviceXmlThread : public Poco::Runnable {
public:
    SyncDeviceXmlThread(DeviceSettingXmlSyncManager& manager, bool random_wait);
    ~SyncDeviceXmlThread() override;
    SyncDeviceXmlThread(const SyncDeviceXmlThread&) = delete;
    SyncDeviceXmlThread& operator=(const SyncDeviceXmlThread&) = delete;

    void run() override;

private:
    DeviceSettingXmlSyncManager& manager_;
    const bool random_wait_;
};

}  // namespace orvf
