#include "rs485/RS485DeviceError.h"

#include <utility>
#include <vector>

#include "database/StatusLogData.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/Query.h"
#include "devicedef/Variables.h"
#include "foundation/Constants.h"
#include "foundation/DeviceConnectionUtility.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "message/OperationController.h"
#include "rs485/DeviceErrorReport.h"
#include "rs485/OperationError.h"
#include "rs485/RS485DeviceErrorOwner.h"

namespace orvf {

namespace {

const std::string kTag = "485DevErr";

// The largest number of received bytes a result slot holds.
constexpr std::int32_t kMaxReceivedLength = 438;

// The device's present time: its last exchange, or now before it had one.
std::unique_ptr<TimeStamp> DeviceNow(ErrorInformationInterface& owner) {
    const auto last = owner.GetLastResponseTime();
    return last ? std::make_unique<TimeStamp>(*last) : TimeStamp::Now();
}

// Level "7" (and "R7") is never alert-enabled, so in practice the device's
// valid-time gate decides.
bool IsGateOpen(ErrorInformationInterface& owner, const std::string& level) {
    return DeviceErrorReport::IsEnableErrorLevel(level) || owner.IsErrorValidTime();
}

}  // namespace

RS485DeviceError::RS485DeviceError() = default;

RS485DeviceError::~RS485DeviceError() = default;

bool RS485DeviceError::HasOperationErrors() const { return !operation_errors_.empty(); }

std::shared_ptr<OperationError> RS485DeviceError::GetOperationError(std::int32_t operation_id) const {
    const auto found = operation_errors_.find(operation_id);
    return found == operation_errors_.end() ? nullptr : found->second;
}

void RS485DeviceError::RegistUnrecoveredErrors(RS485DeviceErrorOwner& owner, const DeviceOperation* definition,
                                               const std::vector<StatusLogData>& unrecovered) {
    if (unrecovered.empty() || !definition) return;
    const Variables* variables = definition->GetVariables();
    if (!variables) return;
    const std::string device_id = owner.GetPhysicalId();
    OperationController* logging_list = owner.GetLoggingOperationController();

    for (const std::int32_t operation_id : definition->GetOperationIdList()) {
        const auto info = definition->GetOperationInfo(operation_id);
        const Query* query = info ? info->GetQuery() : nullptr;
        if (!query) continue;
        // Both bounds inclusive, in 64 bits: the definition's numbers are
        // not range-checked.
        const std::int64_t low = query->GetAddress();
        const std::int64_t high = low + 2 * static_cast<std::int64_t>(query->GetNumber());
        bool registered = false;
        for (const StatusLogData& row : unrecovered) {
            if (row.physicalId != device_id) continue;
            const auto variable = variables->GetVariableByErrCode(row.errorCode);
            if (!variable || variable->GetAddress() < low || variable->GetAddress() > high) continue;
            auto& entry = operation_errors_[operation_id];
            if (!entry) entry = std::make_shared<OperationError>(operation_id);
            if (entry->Regist(owner, *variable, row.time)) registered = true;
        }
        const auto found = operation_errors_.find(operation_id);
        if (found != operation_errors_.end() && found->second->IsEmpty()) operation_errors_.erase(found);
        // Only operations that got an error are marked. Marking the others
        // with false would also clear the entry at the list's position,
        // which may be the mark just set for an earlier operation; the
        // flags of a new list are all clear anyway.
        if (registered && logging_list) logging_list->SetErrorFlag(true, operation_id);
    }
}

void RS485DeviceError::UpdateOperationErrors(RS485DeviceErrorOwner& owner, std::int32_t operation_id,
                                             const VariableList* detected, const VariableList* undetected) {
    if (!detected || !undetected) return;
    auto found = operation_errors_.find(operation_id);
    if (found == operation_errors_.end()) {
        if (detected->empty()) return;
        found = operation_errors_.emplace(operation_id, std::make_shared<OperationError>(operation_id)).first;
    }
    const std::shared_ptr<OperationError> errors = found->second;
    for (const auto& variable : *detected) {
        if (variable) errors->Detect(owner, *variable);
    }
    if (!undetected->empty()) {
        for (const auto& variable : *undetected) {
            if (variable) errors->Recover(owner, *variable);
        }
    } else {
        errors->RecoverUndetected(owner, detected);
    }
    // An operation whose detected variables are none of them tracked (no
    // level or code, no such connected device) keeps no record: an empty
    // one would count as an operation error and keep the device's status
    // code from being set.
    if (errors->IsEmpty()) operation_errors_.erase(operation_id);
}

void RS485DeviceError::RecoverOperationErrors(RS485DeviceErrorOwner& owner, std::int32_t operation_id) {
    const auto found = operation_errors_.find(operation_id);
    if (found == operation_errors_.end()) return;
    const std::shared_ptr<OperationError> errors = found->second;
    errors->RecoverAll(owner);
    if (errors->IsEmpty()) operation_errors_.erase(operation_id);
}

void RS485DeviceError::RecoverAllOperationErrors(RS485DeviceErrorOwner& owner) {
    std::vector<std::int32_t> emptied;
    for (const auto& entry : operation_errors_) {
        entry.second->RecoverAll(owner);
        if (entry.second->IsEmpty()) emptied.push_back(entry.first);
    }
    for (const std::int32_t operation_id : emptied) operation_errors_.erase(operation_id);
}

void RS485DeviceError::ClearOperationErrors() { operation_errors_.clear(); }

bool RS485DeviceError::DetectComError(RS485DeviceErrorOwner& owner, std::int32_t status) {
    if ((status & ~0xFF) != 0 || (status & kDeviceFailureBits) == 0) {
        LoggerLog::Warning(kTag, "[" + owner.GetPhysicalId() + "] DetectComError no dev err status[" +
                                     std::to_string(status) + "]");
        return false;
    }
    first_success_time_.reset();
    if (!first_failure_time_) first_failure_time_ = DeviceNow(owner);
    if (!IsGateOpen(owner, kErrorLevel7)) return false;
    if (!first_failure_time_->IsElapsed(owner.GetErrorWaitingTime()) || communication_error_) return false;

    communication_error_ = true;
    error_name_ = DeviceConnectionUtility::GetErrorName(status);
    DeviceErrorReport::DetectComError(*DeviceNow(owner), kErrorLevel7, owner.GetPhysicalId(), error_name_, "", "");
    return true;
}

bool RS485DeviceError::RecoverComError(RS485DeviceErrorOwner& owner) {
    first_failure_time_.reset();
    if (!first_success_time_) first_success_time_ = DeviceNow(owner);
    if (!IsGateOpen(owner, kErrorLevelR7)) return false;
    if (!first_success_time_->IsElapsed(owner.GetErrorWaitingTime()) || !communication_error_) return false;

    communication_error_ = false;
    DeviceErrorReport::RecoverComError(*DeviceNow(owner), kErrorLevelR7, owner.GetPhysicalId(), error_name_, "", "");
    error_name_.clear();
    return true;
}

bool RS485DeviceError::IsCommunicationError() const { return communication_error_; }

std::string RS485DeviceError::GetErrorName() const { return error_name_; }

void RS485DeviceError::ClearFirstFailureTime() { first_failure_time_.reset(); }

void RS485DeviceError::SetAccessStopTime(std::unique_ptr<TimeStamp> time) {
    access_stop_time_ = std::move(time);
    first_success_time_.reset();
}

bool RS485DeviceError::IsAccessStopTimeElapsed() const { return access_stop_time_ && access_stop_time_->IsElapsed(0); }

std::int32_t RS485DeviceError::ReceptionFailureStatus(std::int32_t status_byte, std::int32_t received_length) {
    // Named after the check that decided: a time-out with a parity bit is a
    // time-out, not the "Unknown" of the two bits together.
    const std::int32_t status = status_byte & 0xFF;
    if (DeviceConnectionUtility::IsTimeout(status)) return DeviceConnectionUtility::kStatusTimeout;
    if (DeviceConnectionUtility::IsParityError(status)) return DeviceConnectionUtility::kStatusParityError;
    if (DeviceConnectionUtility::IsFramingError(status)) return DeviceConnectionUtility::kStatusFramingError;
    const auto length = static_cast<std::int16_t>(received_length);
    if (length < 0 || length > kMaxReceivedLength) return DeviceConnectionUtility::kStatusLengthError;
    return 0;
}

}  // namespace orvf
