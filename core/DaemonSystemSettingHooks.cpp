#include "core/DaemonSystemSettingHooks.h"

#include <exception>
#include <memory>

#include "control/OutputControlManager.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggerManager.h"
#include "foundation/LoggerLog.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const std::string kTag = "SystemSettingXmlMgr";

// Runs a typed send and waits for the server's answer, no longer than the
// send manager's bounded wait; a request that could not even be built, or
// whose answer does not come in time, counts as refused.
template <class SendFunction>
bool IsAccepted(SendFunction send) {
    try {
        ServerSendManager::ResultFuture future = send();
        const std::shared_ptr<SendRequestResult> result = ServerSendManager::WaitResult(future);
        return result && result->IsSuccess();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("send fail. [") + e.what() + "]");
    }
    return false;
}

}  // namespace

void DaemonSystemSettingHooks::StopDaemon() { LoggerManager::KillLoggerProcess(); }

void DaemonSystemSettingHooks::ControlSettingsChanged() {
    SelfConsumptionControl::GetInstance()->UdSCSetting();
    OutputControlManager::GetInstance()->UpdateOutputControlSetting();
}

bool DaemonSystemSettingHooks::UploadSystemSetting() {
    return LoggerManager::GetInstance()->SendSystemSettingXmlToCloud();
}

bool DaemonSystemSettingHooks::UploadReceiveConfig() {
    return IsAccepted([] { return ServerSendManager::GetInstance()->SendReceiveConfig(); });
}

bool DaemonSystemSettingHooks::UploadRelocatedDevices(const std::vector<std::string>& relocated) {
    return IsAccepted([&relocated] { return ServerSendManager::GetInstance()->SendRelocateDeviceList(relocated); });
}

}  // namespace orvf
