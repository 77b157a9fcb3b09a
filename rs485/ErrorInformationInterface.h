#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class TimeStamp;

// What a device object tells the error trackers it owns. Every answer has a
// default, which the contact-input controller keeps.
class ErrorInformationInterface {
public:
    virtual ~ErrorInformationInterface() = default;

    // The device's physical id (status-log rows, server error records).
    virtual std::string GetPhysicalId() { return ""; }
    // Milliseconds an error must last before it is reported, and must stay
    // away before its recovery is.
    virtual std::int32_t GetErrorWaitingTime() { return 0; }
    // The device reports status codes: a detected error sets its code too.
    virtual bool HasStatusCode() { return false; }
    // Errors of the device count now.
    virtual bool IsErrorValidTime() { return true; }
    // The device's last answer, the time of a recovery report; may be empty.
    virtual std::shared_ptr<TimeStamp> GetLastResponseTime() { return nullptr; }
};

}  // namespace orvf
