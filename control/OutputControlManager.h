#pragma once

#include "foundation/Singleton.h"

namespace orvf {

// Output control.
// Stand-in: the least its callers need until the real class replaces it.
// The settings hook and whether output control is configured exist.
class OutputControlManager {
public:
    virtual ~OutputControlManager();

    static OutputControlManager* GetInstance();
    static void ResetInstanceForTest();

    // Re-reads the output-control settings after a load of the plant settings.
    void UpdateOutputControlSetting();
    // An output-control plant id is configured in the plant settings.
    bool IsOutputControlEnabled() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    OutputControlManager() = default;
};

}  // namespace orvf
