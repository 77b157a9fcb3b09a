#include "control/SelfConsumptionAnalogControl.h"

namespace orvf {

SelfConsumptionAnalogControl::SelfConsumptionAnalogControl() = default;

SelfConsumptionAnalogControl::~SelfConsumptionAnalogControl() = default;

void SelfConsumptionAnalogControl::ResetUprCounter() {
    // Nothing counts yet: the analog loop fills this in.
}

}  // namespace orvf
