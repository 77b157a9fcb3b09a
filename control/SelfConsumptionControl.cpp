#include "control/SelfConsumptionControl.h"

namespace orvf {

SelfConsumptionControl::~SelfConsumptionControl() = default;

SelfConsumptionControl* SelfConsumptionControl::GetInstance() {
    static SelfConsumptionControl instance;
    return &instance;
}

void SelfConsumptionControl::UdSCSetting() {
    // Nothing to re-read yet: the control subsystem fills this in.
}

}  // namespace orvf
