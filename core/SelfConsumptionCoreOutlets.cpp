/*
 * Passes the analog loop's requests on to the core singletons, looked up at each call, so the
 * object holds no state of its own.
 */
#include "core/SelfConsumptionCoreOutlets.h"

#include <memory>

#include "core/ErrorManager.h"
#include "core/LoggingManager.h"
#include "database/ORHistoryDatabase.h"
#include "foundation/TimeStamp.h"
#include "rs485/DiDoController.h"

namespace orvf {

void SelfConsumptionCoreOutlets::RequestExecute() { LoggingManager::GetInstance()->RequestExecute(); }

void SelfConsumptionCoreOutlets::NotifyUprContact(bool on) {
    // Without a contact controller the change is dropped; otherwise it is reported as a UPR
    // contact.
    if (const std::shared_ptr<DiDoController> dido = LoggingManager::GetInstance()->GetDiDoController()) {
        dido->OvgrUprRprContactChanged(on, ORHistoryDatabase::kTypeUpr);
    }
}

void SelfConsumptionCoreOutlets::DetectLimitError(const std::string& detail) {
    ErrorManager::GetInstance()->DetectError(*TimeStamp::Now(), "7", "0000", "8", detail, "", 0, "anlg1", "0");
}

}  // namespace orvf
