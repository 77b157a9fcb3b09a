#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvf {

// What the plant settings need from the rest of the daemon: stopping it when
// SystemSetting.xml cannot be read, telling the control services that the
// settings changed, and uploading an edited settings file. The logger core
// registers the daemon's own implementation at start-up; tests register
// fakes. Every operation may be called from any thread, with no lock of the
// settings held.
class SystemSettingHooks {
public:
    virtual ~SystemSettingHooks() = default;

    // SystemSetting.xml cannot be read: the daemon must not go on with it.
    virtual void StopDaemon() = 0;
    // The control settings were loaded anew: the control services read them.
    virtual void ControlSettingsChanged() = 0;
    // Whether the cloud server took the current SystemSetting.xml.
    virtual bool UploadSystemSetting() = 0;
    // Whether the cloud server took the current settings as "ReceiveConfig".
    virtual bool UploadReceiveConfig() = 0;
    // Whether the cloud server took the list of relocated devices, entries
    // "channel;address".
    virtual bool UploadRelocatedDevices(const std::vector<std::string>& relocated) = 0;

    // Registers the hooks for every instance of the settings manager; null
    // goes back to the inert ones (nothing stopped or told, every upload
    // refused).
    static void Register(std::shared_ptr<SystemSettingHooks> hooks);
    // The hooks in force, never null.
    static std::shared_ptr<SystemSettingHooks> Get();
};

}  // namespace orvf
