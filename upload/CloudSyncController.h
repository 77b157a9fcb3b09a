#pragma once

#include <string>

namespace orvf {

// Sends the plant settings and the application version to the cloud server
// and fetches the device definition files.
// Stand-in: the least its callers need until the real class replaces it.
// There is no cloud link, so every send reports failure.
class CloudSyncController {
public:
    CloudSyncController();
    virtual ~CloudSyncController();
    CloudSyncController(const CloudSyncController&) = delete;
    CloudSyncController& operator=(const CloudSyncController&) = delete;

    // Sends SystemSetting.xml, then (when asked) the application version, then
    // (when asked) downloads the device definition files; true once the
    // settings were sent.
    bool Sync(bool download_device_files, bool send_app_version);
    // Sends the update-application response; true without sending while the
    // plant settings are not ready for the cloud.
    bool SendAppVersion(const std::string& status, const std::string& identifier, const std::string& detail);
};

}  // namespace orvf
