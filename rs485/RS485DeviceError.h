#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devicedef/Variableinformation.h"

namespace orvf {

class DeviceOperation;
class OperationError;
class RS485DeviceErrorOwner;
class TimeStamp;
struct StatusLogData;

// The error state of one RS-485 or LAN device: its value errors, one
// OperationError per operation that has any, and its communication error.
//
// A communication error is raised (level "7", named after the failure) once
// failed exchanges have followed each other for the device's error waiting
// time, and recovered (level "R7") once successful exchanges have followed
// each other for the same time; each run forgets the other, so one success
// between failures starts the failure run anew. Both reports wait while the
// device's error valid time is closed and follow at the first call with the
// gate open. Each is made once: a raised error is not raised again, a
// recovered one not recovered again.
//
// No lock: the device's channel threads call it in turn. Only the
// communication-error flag is read from elsewhere (the command handling,
// while the channel runs), hence atomic.
class RS485DeviceError {
public:
    RS485DeviceError();
    virtual ~RS485DeviceError();

    RS485DeviceError(const RS485DeviceError&) = delete;
    RS485DeviceError& operator=(const RS485DeviceError&) = delete;

    // Some operation has a tracked value error. While one has, replies do
    // not set the status code of the device.
    bool HasOperationErrors() const;
    // At logging start, before the channel runs: restores the value errors
    // that the status log holds as detected and not recovered (the rows of
    // levels "1" and "2" the logging manager loaded) for this device, under
    // the operation whose query range holds the variable's address, without
    // reporting them again; marks the operations of the logging list that
    // got one. Rows of other devices, of codes no variable has, or outside
    // every query range are skipped.
    void RegistUnrecoveredErrors(RS485DeviceErrorOwner& owner, const DeviceOperation* definition,
                                 const std::vector<StatusLogData>& unrecovered);
    // The value errors of one reply of the operation: the variables whose
    // error check held and those whose check did not (either list null:
    // nothing). An empty undetected list means every tracked error of the
    // operation that is not detected now is absent.
    void UpdateOperationErrors(RS485DeviceErrorOwner& owner, std::int32_t operation_id, const VariableList* detected,
                               const VariableList* undetected);
    // Every tracked error of the operation (of every operation) is absent;
    // operations left without errors are dropped.
    void RecoverOperationErrors(RS485DeviceErrorOwner& owner, std::int32_t operation_id);
    void RecoverAllOperationErrors(RS485DeviceErrorOwner& owner);
    // Forgets every value error without reporting a recovery (a restart of
    // the device, the end of a backward-flow wait); reported ones stay open
    // in the status log.
    void ClearOperationErrors();

    // A failed exchange of the device. The status names the failure: the
    // reception status of the device's result slot (time-out, parity or
    // framing bit), kStatusLengthError for a received length outside 0 to
    // 438 (see ReceptionFailureStatus) or kStatusCrcError for a reply that
    // broke the frame rules. A failure of the communication daemon itself
    // (its busy or failure status of the whole exchange) is no failure of
    // the device and is never handed in; a status that names no failure of
    // the device (no bit of kDeviceFailureBits, or beyond a byte) is
    // refused with a warning and changes nothing. True when this call
    // raised the communication error.
    bool DetectComError(RS485DeviceErrorOwner& owner, std::int32_t status);
    // A successful exchange while the error is raised; true when this call
    // reported the recovery.
    bool RecoverComError(RS485DeviceErrorOwner& owner);
    bool IsCommunicationError() const;
    // The name of the failure that raised the error; "" while none is. For
    // the channel threads only, unlike IsCommunicationError.
    std::string GetErrorName() const;
    // Forgets the failure run (a successful exchange while no error is
    // raised).
    void ClearFirstFailureTime();
    // The device stays out of polling until the time; forgets the success
    // run. Null clears it.
    void SetAccessStopTime(std::unique_ptr<TimeStamp> time);
    // The access-stop time is set and not later than now.
    bool IsAccessStopTimeElapsed() const;

    // The OperationError of the operation, or null.
    std::shared_ptr<OperationError> GetOperationError(std::int32_t operation_id) const;

    // The bits of a result slot's status that name a failure of the device.
    static constexpr std::int32_t kDeviceFailureBits = 0x7C;
    // What a result slot tells of its exchange, checked in the order time-out,
    // parity, framing, length: 0 for a slot to analyse, else the status of
    // the check that decided, to hand to DetectComError. A received length outside 0 to 438 (taken as
    // signed 16 bits) gives kStatusLengthError, so that the failure is named
    // "LengthError" rather than after the status byte, which has no bit for
    // it.
    static std::int32_t ReceptionFailureStatus(std::int32_t status_byte, std::int32_t received_length);

private:
    std::map<std::int32_t, std::shared_ptr<OperationError>> operation_errors_;
    std::unique_ptr<TimeStamp> first_failure_time_;
    std::atomic<bool> communication_error_{false};
    std::unique_ptr<TimeStamp> access_stop_time_;
    std::unique_ptr<TimeStamp> first_success_time_;
    std::string error_name_;
};

}  // namespace orvf
