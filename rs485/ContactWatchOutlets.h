#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvf {

class InputContactResult;

// What the contact watch hands up to the layers above it: the contact
// changes to the error manager, the relay history upload, the UPR relay to
// the self-consumption control and the backward-flow state to the logger's
// state manager. The logger core implements it and gives it to each
// DiDoController it makes; a test gives one that records.
//
// Each call comes from the contact timer's thread (or the analog control's)
// without a lock of the watch held; an exception it throws is caught and
// logged by the watch.
class ContactWatchOutlets {
public:
    using ContactList = std::vector<std::shared_ptr<InputContactResult>>;

    virtual ~ContactWatchOutlets() = default;

    // The watched contacts that changed, in contact order; never empty.
    virtual void NotifyContactChanges(std::shared_ptr<ContactList> list) = 0;
    // A relay history row was written: upload what is unsent.
    virtual void SendRelayHistory() = 0;
    // The UPR relay's contact changed: the self-consumption control takes its
    // state and holds the PCSs at 0 %.
    virtual void SetUprContactState(bool on) = 0;
    virtual void SetOutputZeroRate() = 0;
    // The relay type (3 UPR) that the backward-flow detection takes.
    virtual void DetectBackwardFlow(std::int32_t state) = 0;
};

}  // namespace orvf
