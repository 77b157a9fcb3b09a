#include "control/OutputControlManager.h"

#include "settings/SystemSettingXmlManager.h"

namespace orvf {

OutputControlManager::~OutputControlManager() = default;

OutputControlManager* OutputControlManager::GetInstance() { return Singleton<OutputControlManager>::Get(); }

void OutputControlManager::ResetInstanceForTest() { Singleton<OutputControlManager>::Reset(); }

void OutputControlManager::UpdateOutputControlSetting() {
    // Nothing to re-read yet: the control subsystem fills this in.
}

bool OutputControlManager::IsOutputControlEnabled() const {
    return !SystemSettingXmlManager::GetInstance()->GetOutputControlPlantId().empty();
}

}  // namespace orvf
