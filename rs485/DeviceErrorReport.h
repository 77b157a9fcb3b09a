#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class TimeStamp;

// Where the error trackers of the device side send what they decide: the
// detections and recoveries of value errors and of communication errors,
// and the status codes that come with them. The error and status-code
// managers live in the logger core, above the device side; the logger core
// installs the handler that hands the reports to them. Until one is
// installed a report is dropped with a warning and no error level counts as
// enabled (nothing above the device side is running then).
//
// Every operation may be called from any thread; no lock is held while the
// handler runs, so the handler may log and write the status log.
class DeviceErrorReport {
public:
    // The logger core's side. The arguments are those of the error manager's
    // operations of the same names.
    class Handler {
    public:
        virtual ~Handler() = default;

        // Whether events of the level may be notified outside the device's
        // error valid time (the alert settings).
        virtual bool IsEnableErrorLevel(const std::string& level) = 0;
        // A value error: its detection row has the given level, its recovery
        // row "R" (the output-control device's errors "R9").
        virtual void DetectError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                 const std::string& error_code, const std::string& error_detail,
                                 const std::string& description, std::int32_t kind, const std::string& device_name,
                                 const std::string& device_number) = 0;
        virtual void RecoverError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                  const std::string& error_code, const std::string& error_detail,
                                  const std::string& description, std::int32_t kind, const std::string& device_name,
                                  const std::string& device_number) = 0;
        virtual void RecoverInternalError(const TimeStamp& time, const std::string& level,
                                          const std::string& physical_id, const std::string& error_code,
                                          const std::string& error_detail, const std::string& description,
                                          std::int32_t kind, const std::string& device_name,
                                          const std::string& device_number) = 0;
        // A communication error ("7") and its recovery ("R7").
        virtual void DetectComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                    const std::string& error_code, const std::string& error_detail,
                                    const std::string& description) = 0;
        virtual void RecoverComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                     const std::string& error_code, const std::string& error_detail,
                                     const std::string& description) = 0;
        // The device's status code is now this one.
        virtual void SetStatusCode(const std::string& physical_id, const std::string& status_code,
                                   std::shared_ptr<TimeStamp> time) = 0;
    };

    DeviceErrorReport() = delete;

    // Installs the handler; null removes it.
    static void SetHandler(std::shared_ptr<Handler> handler);
    static bool HasHandler();

    // Each passes the report to the handler in force.
    static bool IsEnableErrorLevel(const std::string& level);
    static void DetectError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                            const std::string& error_code, const std::string& error_detail,
                            const std::string& description, std::int32_t kind, const std::string& device_name,
                            const std::string& device_number);
    static void RecoverError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                             const std::string& error_code, const std::string& error_detail,
                             const std::string& description, std::int32_t kind, const std::string& device_name,
                             const std::string& device_number);
    static void RecoverInternalError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                     const std::string& error_code, const std::string& error_detail,
                                     const std::string& description, std::int32_t kind,
                                     const std::string& device_name, const std::string& device_number);
    static void DetectComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                               const std::string& error_code, const std::string& error_detail,
                               const std::string& description);
    static void RecoverComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                const std::string& error_code, const std::string& error_detail,
                                const std::string& description);
    static void SetStatusCode(const std::string& physical_id, const std::string& status_code,
                              std::shared_ptr<TimeStamp> time);
};

}  // namespace orvf
