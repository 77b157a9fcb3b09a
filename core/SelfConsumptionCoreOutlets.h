#pragma once

#include "control/SelfConsumptionAnalogOutlets.h"

namespace orvf {

// The analog self-consumption loop's outlets in the running daemon: the
// logging manager's channels, its contact watch and the error manager.
class SelfConsumptionCoreOutlets : public SelfConsumptionAnalogOutlets {
public:
    void RequestExecute() override;
    void NotifyUprContact(bool on) override;
    void DetectLimitError(const std::string& detail) override;
};

}  // namespace orvf
