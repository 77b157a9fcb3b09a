/*
 * Keeps the current hooks in one process-wide shared pointer behind a mutex; Get hands out a copy,
 * so the hooks themselves run with that mutex free and may call Register or Get.
 */
#include "settings/SystemSettingHooks.h"

#include <mutex>
#include <utility>

#include "foundation/SingletonRegistry.h"

namespace orvf {

namespace {

// Nothing registered: nothing above the settings is running.
class InertHooks : public SystemSettingHooks {
public:
    void StopDaemon() override {}
    void ControlSettingsChanged() override {}
    bool UploadSystemSetting() override { return false; }
    bool UploadReceiveConfig() override { return false; }
    bool UploadRelocatedDevices(const std::vector<std::string>&) override { return false; }
};

std::mutex& HooksMutex() {
    // Never deleted, so code still running during static destruction can lock it.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<SystemSettingHooks>& Slot() {
    static auto* slot = [] {
        // Runs once, on the first Slot call, with HooksMutex held; the callback locks that mutex
        // itself, so it has to be invoked later, not from here.
        SingletonRegistry::Register([] { SystemSettingHooks::Register(nullptr); });
        return new std::shared_ptr<SystemSettingHooks>(std::make_shared<InertHooks>());
    }();
    return *slot;
}

}  // namespace

void SystemSettingHooks::Register(std::shared_ptr<SystemSettingHooks> hooks) {
    if (!hooks) hooks = std::make_shared<InertHooks>();
    std::lock_guard<std::mutex> lock(HooksMutex());
    Slot() = std::move(hooks);
}

std::shared_ptr<SystemSettingHooks> SystemSettingHooks::Get() {
    std::lock_guard<std::mutex> lock(HooksMutex());
    // The copy is made under the lock and keeps the caller's hooks alive even if Register replaces
    // them meanwhile.
    return Slot();
}

}  // namespace orvf
