/*
 * Holds a contact state as two independent flags, on and power outage, and converts them to and
 * from a single state text. The text constructor splits what GetStateText joins, so both flags
 * survive a round trip through text. The message element is built from the same fields, without
 * the error code.
 */
#include "message/InputContactResult.h"

#include "message/ConnectionRecordElement.h"

namespace orvf {

namespace {

const char kOnText[] = "ON";
const char kOffText[] = "OFF";
const char kPowerOutageSuffix[] = "-DOWN";

}  // namespace

InputContactResult::InputContactResult(std::int32_t contact_number, bool on, const TimeStamp& time,
                                       bool power_outage)
    : contact_number_(contact_number), on_(on), time_(time), power_outage_(power_outage) {}

InputContactResult::InputContactResult(std::int32_t contact_number, bool on, const std::string& error_code,
                                       const TimeStamp& time)
    : contact_number_(contact_number), on_(on), time_(time), power_outage_(false), error_code_(error_code) {}

// The two flags are read from opposite ends of the text. "ON-DOWN" starts with "ON" followed by
// "-", so it is on, and its last five characters make it an outage; "OFF-DOWN" is an outage that
// is off. Unknown text such as "ONE", or empty text, gives off without an error.
InputContactResult::InputContactResult(std::int32_t contact_number, const std::string& state_text,
                                       const TimeStamp& time, const std::string& error_code)
    : contact_number_(contact_number),
      on_(state_text.compare(0, 2, kOnText) == 0 && (state_text.size() == 2 || state_text[2] == '-')),
      time_(time),
      power_outage_(state_text.size() > 5 &&
                    state_text.compare(state_text.size() - 5, 5, kPowerOutageSuffix) == 0),
      error_code_(error_code) {}

// A null text counts as empty, so a null state reads as off without an outage.
InputContactResult::InputContactResult(std::int32_t contact_number, const char* state_text, const TimeStamp& time,
                                       const char* error_code)
    : InputContactResult(contact_number, std::string(state_text ? state_text : ""), time,
                         std::string(error_code ? error_code : "")) {}

InputContactResult::~InputContactResult() = default;

std::int32_t InputContactResult::GetContactNumber() const { return contact_number_; }

bool InputContactResult::IsOn() const { return on_; }

const TimeStamp& InputContactResult::GetTimeStamp() const { return time_; }

bool InputContactResult::IsPowerOutage() const { return power_outage_; }

const std::string& InputContactResult::GetErrorCode() const { return error_code_; }

std::string InputContactResult::GetStateText() const {
    if (power_outage_) return GetPowerOutageStateText(on_);
    return on_ ? kOnText : kOffText;
}

std::string InputContactResult::GetPowerOutageStateText(bool on) {
    // The conversion to std::string comes first because two character pointers cannot be added.
    return std::string(on ? kOnText : kOffText) + kPowerOutageSuffix;
}

// The element takes ownership of its time, so it gets a copy and this record stays usable for
// further calls.
std::shared_ptr<ConnectionRecordElement> InputContactResult::CreateConnectionRecordElement() const {
    return std::make_shared<ConnectionRecordElement>(on_ ? 1 : 0, contact_number_, std::make_unique<TimeStamp>(time_),
                                                     power_outage_);
}

}  // namespace orvf
