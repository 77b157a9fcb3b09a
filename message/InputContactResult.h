#pragma once

#include "foundation/TimeStamp.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class ConnectionRecordElement;

// One change of a contact input, or a power failure / power return reported
// as the pseudo contact 0 with the power-outage flag set.
class InputContactResult {
public:
    // A live record: contact number, on flag, time and power-outage flag; no
    // error code.
    InputContactResult(std::int32_t contact_number, bool on, const TimeStamp& time, bool power_outage);
    // A contact change: the relay's error code ("1" OVGR, "2" RPR, "3" UPR)
    // when the contact is a relay's, else "".
    InputContactResult(std::int32_t contact_number, bool on, const std::string& error_code, const TimeStamp& time);
    // A record rebuilt from a stored status-log row: the state text is "ON"
    // or "OFF", followed by "-DOWN" for a power-outage record.
    InputContactResult(std::int32_t contact_number, const std::string& state_text, const TimeStamp& time,
                       const std::string& error_code);
    // The same with literal texts, which would otherwise convert to the
    // flags of the live record's constructor.
    InputContactResult(std::int32_t contact_number, const char* state_text, const TimeStamp& time,
                       const char* error_code);
    virtual ~InputContactResult();

    std::int32_t GetContactNumber() const;
    bool IsOn() const;
    const TimeStamp& GetTimeStamp() const;
    bool IsPowerOutage() const;
    const std::string& GetErrorCode() const;

    // "ON" or "OFF", followed by "-DOWN" for a power-outage record.
    std::string GetStateText() const;
    // The state text of a power-outage record with that on flag.
    static std::string GetPowerOutageStateText(bool on);

    // The record as an element of an "OutputContactChanged" request.
    std::shared_ptr<ConnectionRecordElement> CreateConnectionRecordElement() const;

private:
    std::int32_t contact_number_;
    bool on_;
    TimeStamp time_;
    bool power_outage_;
    std::string error_code_;
};

}  // namespace orvf
