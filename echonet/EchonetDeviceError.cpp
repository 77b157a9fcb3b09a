/*
 * Holds the error state of one device in two independent parts. Errors reported by the device live
 * in error_entries_, keyed by level and code, and stay there until their Recover succeeds. The
 * communication time-out is a flag with two start times, of which at most one is set: a failed
 * access ends the run of successes and a good one ends the run of failures. The controller calls
 * one of the OnAccess methods after each read and the other methods when it evaluates error bits.
 */
#include "echonet/EchonetDeviceError.h"

#include <set>

#include "devicedef/Variableinformation.h"
#include "echonet/EchonetDeviceController.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "rs485/DeviceErrorReport.h"
#include "rs485/ErrorInformation.h"

namespace orvf {

namespace {

const std::string kTag = "ENDevErr";
const std::string kTimeOutCode = "TimeOut";

// The entry key of an error description; empty when it lacks level or code.
std::string KeyOf(const std::shared_ptr<Variableinformation>& error) {
    if (!error) return "";
    const std::string level = error->GetErrLevel();
    const std::string code = error->GetErrCode();
    // An error without level or code cannot be filed, so the callers treat the empty key as
    // nothing to do.
    if (level.empty() || code.empty()) return "";
    return ErrorInformation::CreateEchonetKey(level, code);
}

// The time of the read the controller made last; now before its first one.
std::unique_ptr<TimeStamp> AccessTime(EchonetDeviceController& controller) {
    const std::shared_ptr<TimeStamp> time = controller.GetLastAccessTime();
    return time ? std::make_unique<TimeStamp>(*time) : TimeStamp::Now();
}

// Communication errors count outside the error valid time only when their
// level is enabled there.
bool IsGateOpen(EchonetDeviceController& controller) {
    return DeviceErrorReport::IsEnableErrorLevel(kErrorLevel7) || controller.IsErrorValidTime();
}

}  // namespace

EchonetDeviceError::EchonetDeviceError() = default;

EchonetDeviceError::~EchonetDeviceError() = default;

void EchonetDeviceError::SetErr(EchonetDeviceController& controller,
                                const std::shared_ptr<Variableinformation>& error) {
    const std::string key = KeyOf(error);
    if (key.empty()) return;
    // The index operator makes an empty slot for a new key, which the test below then fills.
    std::shared_ptr<ErrorInformation>& entry = error_entries_[key];
    if (!entry) {
        std::string device_number = error->GetDeviceNumber();
        if (device_number == "0") device_number.clear();
        LoggerLog::Debug(kTag, "Create ErrInf [" + key + "]");
        entry = std::make_shared<ErrorInformation>(0, error->GetErrLevel(), error->GetErrCode(), error->GetDesc(),
                                                   error->GetStatusCode(), "", device_number);
    }
    // Called in every pass that finds the error set, for a new entry and an old one alike.
    entry->Notify(controller);
}

void EchonetDeviceError::ClearErr(EchonetDeviceController& controller,
                                  const std::shared_ptr<Variableinformation>& error) {
    const std::string key = KeyOf(error);
    if (key.empty()) return;
    const auto found = error_entries_.find(key);
    if (found == error_entries_.end()) return;
    // An entry whose Recover returns false is kept and tried again in a later pass.
    if (found->second->Recover(controller)) error_entries_.erase(found);
}

void EchonetDeviceError::RecoverAbsentErrors(EchonetDeviceController& controller,
                                             const std::shared_ptr<ErrorList>& present) {
    // An empty list recovers nothing; when no bit is set, ClearErr alone does the work.
    if (!present || present->empty()) return;
    std::set<std::string> present_keys;
    for (const auto& error : *present) {
        const std::string key = KeyOf(error);
        if (!key.empty()) present_keys.insert(key);
    }
    // Keys are collected first because erasing inside the loop would invalidate its iterator.
    std::vector<std::string> recovered;
    for (const auto& entry : error_entries_) {
        if (present_keys.count(entry.first) != 0) continue;
        if (entry.second->Recover(controller)) recovered.push_back(entry.first);
    }
    for (const std::string& key : recovered) {
        error_entries_.erase(key);
        LoggerLog::Debug(kTag, "Del ErrInf [" + key + "]");
    }
}

bool EchonetDeviceError::OnAccessFailure(EchonetDeviceController& controller) {
    success_since_.reset();
    // Keeps the time of the first failure in a row. With failures at 10:00:00 and 10:00:40 and a
    // success at 10:00:30 between them, waiting starts again from 10:00:40.
    if (!failure_since_) failure_since_ = AccessTime(controller);
    // The start time is already set here, so failures outside the valid time still count towards
    // the wait.
    if (!IsGateOpen(controller)) return false;
    // The flag lets one lasting outage be reported only once.
    if (!failure_since_->IsElapsed(controller.GetErrorWaitingTime()) || timeout_raised_) return false;

    timeout_raised_ = true;
    // The report carries the time of the latest read, not that of the first failure.
    DeviceErrorReport::DetectComError(*AccessTime(controller), kErrorLevel7, controller.GetPhysicalId(),
                                      kTimeOutCode, "", "");
    return true;
}

bool EchonetDeviceError::OnAccessSuccess(EchonetDeviceController& controller) {
    failure_since_.reset();
    if (!success_since_) success_since_ = AccessTime(controller);
    if (!IsGateOpen(controller)) return false;
    // Recovery needs a run of successes as long as the wait for the error, so one good answer
    // between failures need not end it.
    if (!success_since_->IsElapsed(controller.GetErrorWaitingTime()) || !timeout_raised_) return false;

    timeout_raised_ = false;
    DeviceErrorReport::RecoverComError(*AccessTime(controller), kErrorLevel7, controller.GetPhysicalId(),
                                       kTimeOutCode, "", "");
    return true;
}

// Lists the device's own errors; the communication time-out has no entry and does not appear.
std::vector<std::string> EchonetDeviceError::GetErrorKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : error_entries_) keys.push_back(entry.first);
    return keys;
}

}  // namespace orvf
