#pragma once

#include "rs485/DeviceErrorReport.h"

namespace orvf {

// The logger core's handler of the device side's error reports: each goes
// to the error manager or the status-code manager of the same name, which
// log it, write the status log and queue the cloud send. Holds no state;
// the managers are reached anew on every report, so a test reset of them
// needs no new handler.
class DaemonDeviceErrorReport : public DeviceErrorReport::Handler {
public:
    // Installs a handler of this kind for the whole process.
    static void Install();

    bool IsEnableErrorLevel(const std::string& level) override;
    void DetectError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                     const std::string& error_code, const std::string& error_detail, const std::string& description,
                     std::int32_t kind, const std::string& device_name, const std::string& device_number) override;
    void RecoverError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                      const std::string& error_code, const std::string& error_detail, const std::string& description,
                      std::int32_t kind, const std::string& device_name, const std::string& device_number) override;
    void RecoverInternalError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                              const std::string& error_code, const std::string& error_detail,
                              const std::string& description, std::int32_t kind, const std::string& device_name,
                              const std::string& device_number) override;
    void DetectComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                        const std::string& error_code, const std::string& error_detail,
                        const std::string& description) override;
    void RecoverComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                         const std::string& error_code, const std::string& error_detail,
                         const std::string& description) override;
    void SetStatusCode(const std::string& physical_id, const std::string& status_code,
                       std::shared_ptr<TimeStamp> time) override;
};

}  // namespace orvf
