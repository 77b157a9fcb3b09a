/*
 * Forwards the uploads' calls to the logger core's singletons; Install hands one shared instance
 * to UploadCoreServices for this.
 */
#include "core/LoggerUploadServices.h"

#include "control/OutputControlManager.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggerManager.h"
#include "core/LoggingManager.h"

namespace orvf {

void LoggerUploadServices::Install() { UploadCoreServices::Register(std::make_shared<LoggerUploadServices>()); }

void LoggerUploadServices::PushRequest(Request* request) { LoggerManager::PushRequestIfBuilt(request); }

bool LoggerUploadServices::IsStopRequested() { return LoggerManager::IsStopRequested(); }

void LoggerUploadServices::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time) {
    LoggingManager::GetInstance()->WriteErrorRateLog(time);
}

// One control switched on is enough; the output-control manager is asked only when
// self-consumption control is off.
bool LoggerUploadServices::IsOutputControlHistoryUploaded() {
    return SelfConsumptionControl::GetInstance()->IsEnabled() ||
           OutputControlManager::GetInstance()->IsOutputControlEnabled();
}

}  // namespace orvf
