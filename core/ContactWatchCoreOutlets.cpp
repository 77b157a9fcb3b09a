/*
 * Forwards what the contact watch finds to the process-wide managers that act on it, looking up
 * each manager anew on every call.
 */
#include "core/ContactWatchCoreOutlets.h"

#include "control/SelfConsumptionControl.h"
#include "core/ErrorManager.h"
#include "core/OrvalenLoggerStateManager.h"
#include "upload/ORHistorySendManager.h"

namespace orvf {

void ContactWatchCoreOutlets::NotifyContactChanges(std::shared_ptr<ContactList> list) {
    // The pointer is moved on because the error manager's queued upload goes on sharing the list
    // after this call returns.
    ErrorManager::GetInstance()->InputContactChange(std::move(list));
}

void ContactWatchCoreOutlets::SendRelayHistory() {
    ORHistorySendManager::GetInstance()->SendOvgrRprHistoryToCloud(true);
}

void ContactWatchCoreOutlets::SetUprContactState(bool on) {
    SelfConsumptionControl::GetInstance()->SetUprContactState(on);
}

void ContactWatchCoreOutlets::SetOutputZeroRate() { SelfConsumptionControl::GetInstance()->SetOutputZeroRate(); }

void ContactWatchCoreOutlets::DetectBackwardFlow(std::int32_t state) {
    OrvalenLoggerStateManager::GetInstance()->DetectBackwardFlow(state);
}

}  // namespace orvf
