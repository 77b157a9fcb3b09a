/*
 * Carries the device side's error and status reports over to the logger core. After Install, a
 * report runs straight through to its manager on the reporting thread, with its arguments
 * unchanged. For errors that means the row is written or kept before the call returns, while the
 * upload and the mail are left to the request channel.
 */
#include "core/DaemonDeviceErrorReport.h"

#include <utility>

#include "core/ErrorManager.h"
#include "core/StatusCodeManager.h"

namespace orvf {

// Each call makes a fresh handler; as it holds no state, nothing is lost when one takes the place
// of another.
void DaemonDeviceErrorReport::Install() { DeviceErrorReport::SetHandler(std::make_shared<DaemonDeviceErrorReport>()); }

// A false answer does not hold back the Detect and Recover calls below: the error manager writes
// their rows without asking this.
bool DaemonDeviceErrorReport::IsEnableErrorLevel(const std::string& level) {
    return ErrorManager::GetInstance()->IsEnableErrorLevel(level);
}

// The row keeps the level as given; kind is passed along, but the error manager does not read it.
void DaemonDeviceErrorReport::DetectError(const TimeStamp& time, const std::string& level,
                                          const std::string& physical_id, const std::string& error_code,
                                          const std::string& error_detail, const std::string& description,
                                          std::int32_t kind, const std::string& device_name,
                                          const std::string& device_number) {
    ErrorManager::GetInstance()->DetectError(time, level, physical_id, error_code, error_detail, description, kind,
                                             device_name, device_number);
}

// The level given here only reaches the log text; the error manager stores the row under
// kErrorLevelR.
void DaemonDeviceErrorReport::RecoverError(const TimeStamp& time, const std::string& level,
                                           const std::string& physical_id, const std::string& error_code,
                                           const std::string& error_detail, const std::string& description,
                                           std::int32_t kind, const std::string& device_name,
                                           const std::string& device_number) {
    ErrorManager::GetInstance()->RecoverError(time, level, physical_id, error_code, error_detail, description, kind,
                                              device_name, device_number);
}

// Differs from RecoverError in the stored level, which is kErrorLevelR9.
void DaemonDeviceErrorReport::RecoverInternalError(const TimeStamp& time, const std::string& level,
                                                   const std::string& physical_id, const std::string& error_code,
                                                   const std::string& error_detail, const std::string& description,
                                                   std::int32_t kind, const std::string& device_name,
                                                   const std::string& device_number) {
    ErrorManager::GetInstance()->RecoverInternalError(time, level, physical_id, error_code, error_detail, description,
                                                      kind, device_name, device_number);
}

// Communication errors carry no device name or number, so their rows leave both empty; the mail's
// device name is looked up in the settings by physical_id.
void DaemonDeviceErrorReport::DetectComError(const TimeStamp& time, const std::string& level,
                                             const std::string& physical_id, const std::string& error_code,
                                             const std::string& error_detail, const std::string& description) {
    ErrorManager::GetInstance()->DetectComError(time, level, physical_id, error_code, error_detail, description);
}

// Stored under kErrorLevelR7, whatever level is given.
void DaemonDeviceErrorReport::RecoverComError(const TimeStamp& time, const std::string& level,
                                              const std::string& physical_id, const std::string& error_code,
                                              const std::string& error_detail, const std::string& description) {
    ErrorManager::GetInstance()->RecoverComError(time, level, physical_id, error_code, error_detail, description);
}

void DaemonDeviceErrorReport::SetStatusCode(const std::string& physical_id, const std::string& status_code,
                                            std::shared_ptr<TimeStamp> time) {
    StatusCodeManager::GetInstance()->SetStCd(physical_id, status_code, std::move(time));
}

}  // namespace orvf
