#pragma once

#include "rs485/ContactWatchOutlets.h"

namespace orvf {

// The contact watch's outlets in the running daemon: the error manager, the
// relay history upload, the self-consumption control and the backward-flow
// state manager.
class ContactWatchCoreOutlets : public ContactWatchOutlets {
public:
    void NotifyContactChanges(std::shared_ptr<ContactList> list) override;
    void SendRelayHistory() override;
    void SetUprContactState(bool on) override;
    void SetOutputZeroRate() override;
    void DetectBackwardFlow(std::int32_t state) override;
};

}  // namespace orvf
