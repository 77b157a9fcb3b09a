#pragma once

#include "foundation/Singleton.h"

namespace orvf {

// Self-consumption control.
// Stand-in: the least its callers need until the real class replaces it.
// Only the settings hook exists.
class SelfConsumptionControl {
public:
    virtual ~SelfConsumptionControl();

    static SelfConsumptionControl* GetInstance();
    static void ResetInstanceForTest();

    // Re-reads the self-consumption settings after a load of the plant settings.
    void UdSCSetting();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    SelfConsumptionControl() = default;
};

}  // namespace orvf
