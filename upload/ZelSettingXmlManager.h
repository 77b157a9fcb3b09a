#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/Singleton.h"

namespace orvf {

class XmlDataLogItem;

// The settings of the CSV interface log, read once from ZelSetting.xml when
// the instance is built (at start-up, after SystemSetting.xml): whether the
// interface is on, the folder of the CSV files, how many files stay, and the
// quantities listed. Any problem leaves the interface off; none stops the
// daemon. Read without a lock after construction.
//
// The folder must lie in a memory file system: it must begin with one of the
// accepted mount points, and a path whose ".." steps lead out of them is
// refused (the folder answered is the path with those steps resolved).
class ZelSettingXmlManager {
public:
    virtual ~ZelSettingXmlManager();

    static ZelSettingXmlManager* GetInstance();
    static void ResetInstanceForTest();

    bool IsEnabled() const;
    std::string GetLoggingDirectory() const;
    // Always within 10 to 10000; 1000 for a value out of that range (with a
    // warning) or one that is not a number.
    std::int32_t GetMaxNumberOfLog() const;
    // The quantities, or null when the file gave none.
    const XmlDataLogItem* GetLogItem() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ZelSettingXmlManager();

    void Load();
    void Validate();
    std::string GetSetting(const std::string& name) const;

    std::unique_ptr<XmlDataLogItem> log_item_;
    std::map<std::string, std::string> settings_;
};

}  // namespace orvf
