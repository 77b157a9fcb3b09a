#pragma once
// The error entries of one ECHONET Lite device (one per error level and
// code, fed from its error-bit property) and its communication time-out
// error. Touched only from its controller's Exec, on the request worker, so
// no lock.

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvf {

class EchonetDeviceController;
class ErrorInformation;
class TimeStamp;
class Variableinformation;

class EchonetDeviceError {
public:
    EchonetDeviceError();
    virtual ~EchonetDeviceError();
    EchonetDeviceError(const EchonetDeviceError&) = delete;
    EchonetDeviceError& operator=(const EchonetDeviceError&) = delete;

    using ErrorList = std::vector<std::shared_ptr<Variableinformation>>;

    // An error bit is set / clear.
    void SetErr(EchonetDeviceController& controller, const std::shared_ptr<Variableinformation>& error);
    void ClearErr(EchonetDeviceController& controller, const std::shared_ptr<Variableinformation>& error);
    // After all bits of one error property: entries whose key no present
    // error carries are asked to recover.
    void RecoverAbsentErrors(EchonetDeviceController& controller, const std::shared_ptr<ErrorList>& present);
    // A failed / successful read; true when the time-out error or its
    // recovery was reported.
    bool OnAccessFailure(EchonetDeviceController& controller);
    bool OnAccessSuccess(EchonetDeviceController& controller);
    // The time-out error is reported and not yet recovered.
    bool IsCommunicationError() const { return timeout_raised_; }
    // Keys of the current error entries ("level:code"); on the request
    // worker, like the entries.
    std::vector<std::string> GetErrorKeys() const;

private:
    std::unordered_map<std::string, std::shared_ptr<ErrorInformation>> error_entries_{10};
    // Read by the communication-state command, on its own thread.
    std::atomic<bool> timeout_raised_{false};
    std::unique_ptr<TimeStamp> failure_since_;
    std::unique_ptr<TimeStamp> success_since_;
};

}  // namespace orvf
