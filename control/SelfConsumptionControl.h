#pragma once

namespace orvf {

// Self-consumption control. Only the settings hook exists so far; the control
// subsystem fills in the rest.
class SelfConsumptionControl {
public:
    virtual ~SelfConsumptionControl();

    static SelfConsumptionControl* GetInstance();

    // Re-reads the self-consumption settings after a load of the plant settings.
    void UdSCSetting();

private:
    SelfConsumptionControl() = default;
};

}  // namespace orvf
