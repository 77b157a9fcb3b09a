/*
 * Runs the manager's send procedure on a thread; the manager is held by reference and must outlive
 * the run.
 */
#include "upload/SyncDeviceXmlThread.h"

#include "upload/DeviceSettingXmlSyncManager.h"

namespace orvf {

SyncDeviceXmlThread::SyncDeviceXmlThread(DeviceSettingXmlSyncManager& manager, bool random_wait)
    : manager_(manager), random_wait_(random_wait) {}

SyncDeviceXmlThread::~SyncDeviceXmlThread() = default;

void SyncDeviceXmlThread::run() { manager_.SendDataProc(random_wait_); }

}  // namespace orvf
