#include "control/SelfConsumptionControl.h"

namespace orvf {

SelfConsumptionControl::~SelfConsumptionControl() = default;

SelfConsumptionControl* SelfConsumptionControl::GetInstance() { return Singleton<SelfConsumptionControl>::Get(); }

void SelfConsumptionControl::ResetInstanceForTest() { Singleton<SelfConsumptionControl>::Reset(); }

void SelfConsumptionControl::UdSCSetting() {
    // Nothing to re-read yet: the control subsystem fills this in.
}

}  // namespace orvf
