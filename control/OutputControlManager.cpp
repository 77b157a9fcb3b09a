#include "control/OutputControlManager.h"

namespace orvf {

OutputControlManager::~OutputControlManager() = default;

OutputControlManager* OutputControlManager::GetInstance() {
    static OutputControlManager instance;
    return &instance;
}

void OutputControlManager::UpdateOutputControlSetting() {
    // Nothing to re-read yet: the control subsystem fills this in.
}

}  // namespace orvf
