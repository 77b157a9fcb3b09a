#pragma once

#include <string>

namespace orvf {

// Sends the plant settings and the application version to the cloud server
// and fetches the device definition files from the file server. Every call
// runs on the caller's thread and waits for the server's answers, each no
// longer than the send manager's bounded wait.
class CloudSyncController {
public:
    // Tries of the device-file download, one right after the other.
    static constexpr int kDownloadTries = 3;

    CloudSyncController();
    virtual ~CloudSyncController();
    CloudSyncController(const CloudSyncController&) = delete;
    CloudSyncController& operator=(const CloudSyncController&) = delete;

    // Sends SystemSetting.xml ("ReceiveConfig"), then (when asked) the
    // application version, then (when asked) downloads the device definition
    // files. True once the server accepted the settings file, whatever came
    // of the rest; false when it did not (or its answer did not come), and
    // nothing else is done then. A caller that changed the file decides what
    // a refusal undoes.
    bool Sync(bool download_device_files, bool send_app_version);
    // Sends the update-application response; true without sending while the
    // plant settings are not ready for the cloud, false only when the server
    // did not accept the report.
    bool SendAppVersion(const std::string& status, const std::string& identifier, const std::string& detail);

private:
    // One try: the file-transfer script fetches the remote folder into the
    // download folder; each definition file that came is then put in place
    // (checked, atomically replaced). False when the script failed or a file
    // that came was refused; the files that were put in place stay.
    bool DownloadDeviceFiles(const std::string& remote_path);
};

}  // namespace orvf
