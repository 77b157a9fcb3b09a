#pragma once

#include "foundation/Singleton.h"

namespace orvf {

// Holds the ZelSetting.xml values.
// Stand-in: the least its callers need until the real class replaces it.
// Nothing is loaded.
class ZelSettingXmlManager {
public:
    virtual ~ZelSettingXmlManager();

    static ZelSettingXmlManager* GetInstance();
    static void ResetInstanceForTest();


private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ZelSettingXmlManager() = default;
};

}  // namespace orvf
