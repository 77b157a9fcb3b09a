#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "settings/SystemSettingHooks.h"

namespace orvf {

// The rest of the daemon as the plant settings see it, for tests: a stop
// calls the test's function, control-setting changes are counted, and every
// upload is refused.
class TestSystemSettingHooks : public SystemSettingHooks {
public:
    explicit TestSystemSettingHooks(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {}

    void StopDaemon() override {
        if (on_stop_) on_stop_();
    }
    void ControlSettingsChanged() override { ++control_changes_; }
    bool UploadSystemSetting() override { return false; }
    bool UploadReceiveConfig() override { return false; }
    bool UploadRelocatedDevices(const std::vector<std::string>&) override { return false; }

    int ControlChanges() const { return control_changes_; }

private:
    std::function<void()> on_stop_;
    std::atomic<int> control_changes_{0};
};

}  // namespace orvf
