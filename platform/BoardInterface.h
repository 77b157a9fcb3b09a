#pragma once

#include <cstdint>
#include <functional>

namespace orvf {

// The calls the daemon makes of the logger board's two interface libraries:
// the contact-input library (contact changes, and RS-485 stop commands that
// the board sends by itself on the UPR contact) and the analog-input library
// (the same stop commands, sent on an analog level). Every class that talks
// to the board is given one of these, so that a test or the sample plant can
// hand in a simulated board and a machine without a board the NoBoard.
//
// Results are the libraries' own: 0 for success, anything else an error code.
class BoardInterface {
public:
    // Which library holds a set of stop commands.
    enum class Library { kContact, kAnalog };

    // Called on the library's own thread with a non-zero value when change
    // records are pending; its result is ignored.
    using ContactCallback = std::function<int(int)>;
    // Called on the analog library's own thread with the input value (input
    // counts) when the value has fallen below the library's trigger level
    // (a reverse power); its result is ignored.
    using AnalogCallback = std::function<int(int)>;

    virtual ~BoardInterface() = default;

    // ---- Contact inputs ----
    virtual void SetContactCallback(ContactCallback callback) = 0;
    // Once this returns, the callback given before is no longer running and
    // is not called again.
    virtual void RemoveContactCallback() = 0;
    virtual int StartContacts(std::uint32_t event_mask) = 0;
    virtual void StopContacts() = 0;
    // Pending change records (<= 0: none).
    virtual int ContactRecordCount() = 0;
    // The oldest pending change record: low 16 bits the contacts that switched
    // on, high 16 bits those that switched off, bit i for contact i + 1.
    virtual std::uint32_t NextContactRecord() = 0;

    // ---- Analog input ----
    virtual int StartAnalog() = 0;
    virtual int StopAnalog() = 0;
    virtual void SetAnalogCallback(AnalogCallback callback) = 0;
    // Once this returns, the callback given before is no longer running and
    // is not called again.
    virtual void RemoveAnalogCallback() = 0;
    // The current input value in counts; left alone on failure.
    virtual int ReadAnalogValue(std::int32_t* value) = 0;

    // ---- RS-485 stop commands (both libraries) ----
    virtual int ResetPortStopCommands(Library library, int port) = 0;
    // Stores the frame in one of the port's slots 1 to 5.
    virtual int SetUnicast(Library library, int port, int slot, int length, const std::uint8_t* frame) = 0;
    // The contact library's trigger is a contact code, the analog library's a
    // level in input counts.
    virtual int SetTrigger(Library library, std::int32_t trigger) = 0;
    virtual int ResetAllStopCommands(Library library) = 0;
};

}  // namespace orvf
