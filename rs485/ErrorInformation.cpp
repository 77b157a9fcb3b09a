/*
 * Turns repeated sightings of one device error into a detection report and a later recovery
 * report. Notify measures the waiting time from first_seen_time_, which the constructor sets,
 * while RecoverWith measures it from recovery_start_time_, which the first accepted absence starts
 * and Notify clears. notified_ joins the two paths: it stops a second detection report, and
 * without it a recovery ends silently. The owner is asked for id, waiting time and gates on each
 * call and is not kept.
 */
#include "rs485/ErrorInformation.h"

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "rs485/DeviceErrorReport.h"
#include "rs485/ErrorInformationInterface.h"

namespace orvf {

namespace {

const std::string kTag = "ErrInf";

bool IsEnabled(const std::string& level) { return DeviceErrorReport::IsEnableErrorLevel(level); }

// what: "notif" or "recover".
void LogStillWaiting(const std::string& id, const char* what, const std::string& level, const std::string& code) {
    LoggerLog::Debug(kTag, "[" + id + "] Waiting time has not passed to " + what + ". Level[" + level + "] Cd[" +
                               code + "]");
}

}  // namespace

// detect_time_ copies first_seen_time_, so both start at the same instant; this relies on
// first_seen_time_ being declared first in the class.
ErrorInformation::ErrorInformation(std::int32_t kind, const std::string& level, const std::string& code,
                                   const std::string& description, const std::string& status_code,
                                   const std::string& device_name, const std::string& device_number)
    : kind_(kind),
      level_(level),
      code_(code),
      description_(description),
      first_seen_time_(TimeStamp::Now()),
      detect_time_(std::make_unique<TimeStamp>(*first_seen_time_)),
      status_code_(status_code),
      device_name_(device_name),
      device_number_(device_number) {}

// Defined here because the header only forward-declares TimeStamp, and the unique_ptr members need
// the complete type to delete it.
ErrorInformation::~ErrorInformation() = default;

bool ErrorInformation::IsValid() const { return !level_.empty() && !code_.empty(); }

void ErrorInformation::Regist(ErrorInformationInterface& owner, const std::string& time_text) {
    recovery_start_time_.reset();
    LoggerLog::Debug(kTag, "Regist [" + owner.GetPhysicalId() + "]. Level[" + level_ + "] Cd[" + code_ +
                               "] time:" + time_text);
    // Parsing comes before notified_ is set, so a text that throws does not mark the entry as
    // reported.
    detect_time_ = TimeStamp::ParseDateTime(time_text);
    notified_ = true;
}

void ErrorInformation::Notify(ErrorInformationInterface& owner) {
    recovery_start_time_.reset();
    // Moved on every sighting, even one the gate below turns away, because Recover measures the
    // absence of an unreported error from here. The detection report therefore carries the time of
    // the call that passed the wait, not of the first sighting.
    detect_time_ = TimeStamp::Now();
    if (!IsEnabled(level_) && !owner.IsErrorValidTime()) return;

    const std::string id = owner.GetPhysicalId();
    const std::int32_t waiting_time = owner.GetErrorWaitingTime();
    // With a waiting time of 3000 ms, a call 2000 ms after construction only logs, and one at 3500
    // ms goes on to report.
    if (!first_seen_time_->IsElapsed(waiting_time)) {
        LogStillWaiting(id, "notif", level_, code_);
        return;
    }
    if (notified_) return;
    notified_ = true;
    DeviceErrorReport::DetectError(*detect_time_, level_, id, code_, "", description_, kind_, device_name_,
                                   device_number_);
    // The status code has a gate of its own, which asks for level S whatever level this entry has.
    if (owner.HasStatusCode() && (IsEnabled(kErrorLevelS) || owner.IsErrorValidTime())) {
        DeviceErrorReport::SetStatusCode(id, status_code_, std::make_shared<TimeStamp>(*detect_time_));
    }
}

bool ErrorInformation::Recover(ErrorInformationInterface& owner) { return RecoverWith(owner, kErrorLevelR, false); }

bool ErrorInformation::RecoverInternalError(ErrorInformationInterface& owner) {
    return RecoverWith(owner, kErrorLevelR9, true);
}

bool ErrorInformation::RecoverWith(ErrorInformationInterface& owner, const std::string& gate_level, bool internal) {
    // While the gate is closed the recovery clock is not started either, so a reported error
    // begins its wait at the first absence seen with the gate open.
    if (!IsEnabled(gate_level) && !owner.IsErrorValidTime()) return false;
    const std::int32_t waiting_time = owner.GetErrorWaitingTime();
    // Never reported: the entry goes once the error stayed away long enough.
    if (!notified_) return detect_time_->IsElapsed(waiting_time);

    if (!recovery_start_time_) recovery_start_time_ = TimeStamp::Now();
    const std::string id = owner.GetPhysicalId();
    if (!recovery_start_time_->IsElapsed(waiting_time)) {
        LogStillWaiting(id, "recover", level_, code_);
        return false;
    }
    std::shared_ptr<TimeStamp> time = owner.GetLastResponseTime();
    if (!time) {
        if (internal) LoggerLog::Warning(kTag, "recover get time_stamp null");
        time = TimeStamp::Now();
    }
    if (internal) {
        DeviceErrorReport::RecoverInternalError(*time, level_, id, code_, "", description_, kind_, device_name_,
                                                device_number_);
    } else {
        DeviceErrorReport::RecoverError(*time, level_, id, code_, "", description_, kind_, device_name_,
                                        device_number_);
    }
    // first_seen_time_ keeps its old value, so an entry kept after this would report its next
    // sighting without a new wait.
    notified_ = false;
    return true;
}

std::string ErrorInformation::CreateOperationKey(const std::string& error_code, std::int32_t address,
                                                 const std::string& variable_name) {
    return error_code + ":" + std::to_string(address) + ":" + variable_name;
}

std::string ErrorInformation::CreateEchonetKey(const std::string& level, const std::string& code) {
    return level + ":" + code;
}

std::string ErrorInformation::CreateOutputControlKey(const std::string& level, const std::string& code) {
    // Same format as the ECHONET key, so equal level and code give equal keys.
    return CreateEchonetKey(level, code);
}

}  // namespace orvf
