#pragma once

#include <string>

namespace orvf {

// What the analog self-consumption loop hands up to the logger core: an
// immediate cycle of every RS-485 channel, the UPR event as the contact
// watch's relay change, and the report of an input stuck outside its
// plausibility limits. The logger core gives one to the loop when logging
// starts; a test gives one that records.
//
// Every call comes from the loop's timer thread without a lock of the loop
// held.
class SelfConsumptionAnalogOutlets {
public:
    virtual ~SelfConsumptionAnalogOutlets() = default;

    // A new rate was committed and is not broadcast: every channel polls now.
    virtual void RequestExecute() = 0;
    // The board's UPR event began (on) or ended (off): the relay path of the
    // contact watch (history, UPR flag, zero rate, backward-flow state).
    virtual void NotifyUprContact(bool on) = 0;
    // The analog input stayed outside a limit for the set time; detail "1"
    // above the upper limit, "2" below the lower one.
    virtual void DetectLimitError(const std::string& detail) = 0;
};

}  // namespace orvf
