#pragma once

namespace orvf {

// The analog self-consumption control: a proportional-derivative loop on
// the analog purchase power, with the UPR relay condition.
// Stand-in: the least its callers need until the real class replaces it.
// There is no loop; the UPR stop phase is only a flag.
class SelfConsumptionAnalogControl {
public:
    SelfConsumptionAnalogControl();
    virtual ~SelfConsumptionAnalogControl();
    SelfConsumptionAnalogControl(const SelfConsumptionAnalogControl&) = delete;
    SelfConsumptionAnalogControl& operator=(const SelfConsumptionAnalogControl&) = delete;

    // Leaves the UPR stop phase.
    void ResetUprCounter();
};

}  // namespace orvf
