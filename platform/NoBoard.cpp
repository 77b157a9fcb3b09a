/*
 * Takes the place of a board when none is configured: calls that start, read or command hardware
 * answer kNoBoard through Refuse, while the stops, callback changes and contact record queries do
 * nothing or answer 0.
 */
#include "platform/NoBoard.h"

#include "foundation/LoggerLog.h"

namespace orvf {

namespace {
const char kTag[] = "NoBoard";
}

int NoBoard::Refuse() {
    // exchange sets the flag and returns its old value in one step, so only the first refusal logs
    // the warning.
    if (!told_.exchange(true)) LoggerLog::Warning(kTag, "no board configured: contact, analog and stop-command calls fail");
    return kNoBoard;
}

void NoBoard::SetContactCallback(ContactCallback) {}
void NoBoard::RemoveContactCallback() {}
int NoBoard::StartContacts(std::uint32_t) { return Refuse(); }
void NoBoard::StopContacts() {}
int NoBoard::ContactRecordCount() { return 0; }
std::uint32_t NoBoard::NextContactRecord() { return 0; }

int NoBoard::StartAnalog() { return Refuse(); }
int NoBoard::StopAnalog() { return 0; }
void NoBoard::SetAnalogCallback(AnalogCallback) {}
void NoBoard::RemoveAnalogCallback() {}
int NoBoard::ReadAnalogValue(std::int32_t*) { return Refuse(); }

int NoBoard::ResetPortStopCommands(Library, int) { return Refuse(); }
int NoBoard::SetUnicast(Library, int, int, int, const std::uint8_t*) { return Refuse(); }
int NoBoard::SetTrigger(Library, std::int32_t) { return Refuse(); }
int NoBoard::ResetAllStopCommands(Library) { return Refuse(); }

}  // namespace orvf
