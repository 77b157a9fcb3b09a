#include "upload/CloudSyncController.h"

#include "foundation/LoggerLog.h"
#include "settings/SystemSettingXmlManager.h"

namespace orvf {

namespace {

const char kTag[] = "CSync";

}  // namespace

CloudSyncController::CloudSyncController() = default;

CloudSyncController::~CloudSyncController() = default;

bool CloudSyncController::Sync(bool /*download_device_files*/, bool /*send_app_version*/) {
    LoggerLog::Error(kTag, "Snd SystemSetting.xml to Srv fail.");
    return false;
}

bool CloudSyncController::SendAppVersion(const std::string& /*status*/, const std::string& /*identifier*/,
                                         const std::string& /*detail*/) {
    if (!SystemSettingXmlManager::GetInstance()->IsCloudConnectionState()) return true;
    LoggerLog::Error(kTag, "Snd app ver fail.");
    return false;
}

}  // namespace orvf
