#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class ErrorInformationInterface;
class TimeStamp;

// One error condition of one device, from its first sighting to its
// recovery. The device's controller says on each cycle whether the error is
// present (Notify) or absent (Recover); the tracker turns that into at most
// one detection report and one recovery report, each only after the
// device's waiting time, so that glitches shorter than that never become
// events. A detection also sets the device's status code when the device
// has them. The reports go up through DeviceErrorReport to the error and
// status-code managers of the logger core.
//
// No lock: an entry belongs to the registry of one controller, which calls
// it one call at a time.
class ErrorInformation {
public:
    ErrorInformation(std::int32_t kind, const std::string& level, const std::string& code,
                     const std::string& description, const std::string& status_code, const std::string& device_name,
                     const std::string& device_number);
    virtual ~ErrorInformation();

    ErrorInformation(const ErrorInformation&) = delete;
    ErrorInformation& operator=(const ErrorInformation&) = delete;

    // Level and code are both set.
    bool IsValid() const;
    // Restores an error the status log holds as unrecovered, detected at the
    // time text ("%Y-%m-%d %H:%M:%S", UTC); reports nothing. Throws
    // Poco::SyntaxException for a text that is no time, leaving the tracker
    // as it was.
    void Regist(ErrorInformationInterface& owner, const std::string& time_text);
    // The error is present now.
    void Notify(ErrorInformationInterface& owner);
    // The error is absent now; true when the registry may drop the entry.
    bool Recover(ErrorInformationInterface& owner);
    // The same for the output-control device's errors (reported as "R9").
    bool RecoverInternalError(ErrorInformationInterface& owner);

    // Registry keys: "code:address:name", "level:code", "level:code".
    static std::string CreateOperationKey(const std::string& error_code, std::int32_t address,
                                          const std::string& variable_name);
    static std::string CreateEchonetKey(const std::string& level, const std::string& code);
    static std::string CreateOutputControlKey(const std::string& level, const std::string& code);

    const std::string& GetLevel() const { return level_; }
    const std::string& GetCode() const { return code_; }
    const std::string& GetDescription() const { return description_; }
    bool IsNotified() const { return notified_; }
    const TimeStamp& GetDetectTime() const { return *detect_time_; }

private:
    // Recover and RecoverInternalError: the gate level, whether the missing
    // last answer is warned about, and the report.
    bool RecoverWith(ErrorInformationInterface& owner, const std::string& gate_level, bool internal);

    std::int32_t kind_;
    std::string level_;
    std::string code_;
    std::string description_;
    std::unique_ptr<TimeStamp> first_seen_time_;
    std::unique_ptr<TimeStamp> detect_time_;
    bool notified_ = false;
    std::unique_ptr<TimeStamp> recovery_start_time_;
    std::string status_code_;
    std::string device_name_;
    std::string device_number_;
};

}  // namespace orvf
