#pragma once

namespace orvf {

// Holds the ZelSetting.xml values. Stand-in: nothing is loaded yet; the
// upload subsystem fills it in.
class ZelSettingXmlManager {
public:
    virtual ~ZelSettingXmlManager();

    static ZelSettingXmlManager* GetInstance();
    static void ResetInstanceForTest();


private:
    ZelSettingXmlManager() = default;
};

}  // namespace orvf
