#pragma once

namespace orvf {

// Output control. Only the settings hook exists so far; the control subsystem
// fills in the rest.
class OutputControlManager {
public:
    virtual ~OutputControlManager();

    static OutputControlManager* GetInstance();

    // Re-reads the output-control settings after a load of the plant settings.
    void UpdateOutputControlSetting();

private:
    OutputControlManager() = default;
};

}  // namespace orvf
