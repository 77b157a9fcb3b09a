#pragma once

#include <string>
#include <vector>

#include "settings/SystemSettingHooks.h"

namespace orvf {

// The daemon's answers to the plant settings: a settings file that cannot be
// read stops the daemon, new control settings reach self-consumption and
// output control, and edited settings go to the cloud server through the
// logger manager and the send manager.
class DaemonSystemSettingHooks : public SystemSettingHooks {
public:
    void StopDaemon() override;
    void ControlSettingsChanged() override;
    bool UploadSystemSetting() override;
    bool UploadReceiveConfig() override;
    bool UploadRelocatedDevices(const std::vector<std::string>& relocated) override;
};

}  // namespace orvf
