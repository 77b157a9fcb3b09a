#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvf {

class XmlNode;
class XmlDataAlert;
class XmlDataChannelList;
class XmlDataContactList;
class XmlDataDeviceInfo;
class XmlDataDeviceList;
class XmlDataGeneral;
class XmlDataLoggerAttribute;
class XmlDeviceInfo;

// Owner of the plant settings SystemSetting.xml: parses the file, keeps the
// logger attributes of the file up to date, builds the typed model (one part
// per top-level element), saves with a backup of the previous version and
// answers every question about the plant.
//
// The process-wide instance comes from GetInstance; configuration commands
// make short-lived instances of their own to check an incoming file. Every
// instance reads and writes the same files.
//
// Locks: model_mutex_ (one per instance) only guards the swap and copy of the
// seven members; nothing else is done and no other manager is called while it
// is held. file_mutex_ (one for the class, recursive) serialises all work on
// the settings files, across instances.
class SystemSettingXmlManager {
public:
    using DeviceInfoList = std::vector<std::shared_ptr<XmlDeviceInfo>>;

    // Summary period code used when none (or one of 0 or less) is configured.
    static constexpr std::int32_t kDefaultSummaryPeriod = 2;

    // Completion states of GetSettingCompletionState.
    static constexpr int kStateNoAddress = 1;
    static constexpr int kStateNoCloudCooperation = 2;
    static constexpr int kStateNotRegistered = 3;
    static constexpr int kStateComplete = 4;

    // Empty: nothing is read.
    SystemSettingXmlManager();
    virtual ~SystemSettingXmlManager();

    SystemSettingXmlManager(const SystemSettingXmlManager&) = delete;
    SystemSettingXmlManager& operator=(const SystemSettingXmlManager&) = delete;

    // The process-wide instance, created empty on first use.
    static SystemSettingXmlManager* GetInstance();
    // Tests only: destroys the process-wide instance; the next GetInstance
    // builds a new, empty one.
    static void ResetInstanceForTest();

    // ---- Loading ----
    // The `logger` element of a settings file as a new tree; empty when the
    // file cannot be parsed (reported as a file-operation error; for
    // SystemSetting.xml the daemon is also stopped) or has another root.
    std::unique_ptr<XmlNode> LoadSystemSettingXmlNode(const std::string& path);
    std::unique_ptr<XmlNode> LoadCurrentSystemSettingXmlNode();
    std::unique_ptr<XmlNode> LoadDefaultSystemSettingXmlNode();
    // Reads SystemSetting.xml, refreshes its logger attributes, builds the
    // model, tells the dependent managers and saves when the attributes
    // changed. An unreadable file stops the daemon and answers false.
    bool Load();
    // Builds the model from the given tree (taken over); false for an empty
    // tree or a failed build, the model then unchanged.
    bool LoadFromXmlNode(std::unique_ptr<XmlNode> tree);
    // Parses the parts of the tree and installs tree and parts together.
    void BuildModel(std::unique_ptr<XmlNode> tree);
    void Clear();

    // Brings serial, appversion and version of the root up to date with the
    // board and the installed packages, and stamps timestamp (UTC, now) when
    // anything changed or `changed` was given. A lookup that fails keeps the
    // attribute as it is. Answers whether the attributes changed.
    static bool RefreshLoggerAttributes(XmlNode* root, bool changed);

    // ---- Saving ----
    // Backup of the file on storage, then the tree to SystemSetting.xml; both
    // are replaced atomically. False without a tree or when the write fails.
    bool Save();
    // SystemSetting.xml to SystemSetting_BackUp.xml; false (and nothing
    // reported) when there is no SystemSetting.xml.
    bool Backup();
    // SystemSetting_BackUp.xml back to SystemSetting.xml.
    bool RestoreBackup();

    // ---- State questions ----
    int GetSettingCompletionState() const;
    bool IsCloudConnectionState() const;
    bool IsCloudRegistrationNeeded() const;

    // ---- Parts (empty when absent) ----
    std::shared_ptr<const XmlNode> GetTree() const;
    std::shared_ptr<const XmlDataLoggerAttribute> GetLoggerAttribute() const;
    std::shared_ptr<const XmlDataGeneral> GetGeneral() const;
    std::shared_ptr<const XmlDataDeviceList> GetDeviceList() const;
    std::shared_ptr<const XmlDataContactList> GetContactList() const;
    std::shared_ptr<const XmlDataChannelList> GetChannelList() const;
    std::shared_ptr<const XmlDataAlert> GetAlert() const;

    // ---- Values ----
    // The summaryPeriod code; 2 without general or system, or for 0 or less.
    std::int32_t GetSummaryPeriod() const;
    // 1 -> 1, 3 -> 10, 4 -> 30, 5 -> 60, any other code -> 5.
    std::int32_t GetSummaryPeriodMinutes() const;
    std::string GetLoggerSerial() const;
    std::string GetLoggerId() const;
    std::string GetPlantId() const;
    std::string GetTimezone() const;
    std::string GetOutputControlPlantId() const;
    std::string GetFacilityCertifiedCapacity() const;
    std::string GetLoggerIp() const;
    // "1" or "0"; "" without a general section.
    std::string GetOutputControlStandAlone() const;
    std::string GetElectricitySalesType() const;

    // ---- Devices ----
    // RS-485 line parameters under the "%02d%02d" key of interface and address.
    std::shared_ptr<const XmlDataDeviceInfo> GetXmlDataDeviceInfo(const std::string& key) const;
    // Appends one entry per address of every channel, in document order.
    void GetXmlDeviceInfoList(DeviceInfoList& list) const;
    // Key of two digits channel and two digits address ("0203": channel 2,
    // address 3); leading digits count, none give 0; shorter than two
    // characters: empty.
    std::shared_ptr<XmlDeviceInfo> GetXmlDeviceInfoByKey(const std::string& key) const;
    // The first address of that number on the first channel of that number
    // that has it.
    std::shared_ptr<XmlDeviceInfo> GetXmlDeviceInfo(std::int32_t channel_no, std::int32_t address_no) const;

private:
    // Parses a settings file. Throws on an unreadable or malformed file;
    // answers empty for a document whose root is not `logger`.
    static std::unique_ptr<XmlNode> ParseSettingsFile(const std::string& path);
    // Replaces destination with a copy of source: temporary file in the
    // destination's folder, fsync, rename. Failures are reported and logged.
    static bool SafeCopy(const std::string& source, const std::string& destination);

    void SetTree(std::shared_ptr<const XmlNode> tree);
    void SetLoggerAttribute(std::shared_ptr<const XmlDataLoggerAttribute> logger_attribute);
    void SetGeneral(std::shared_ptr<const XmlDataGeneral> general);
    void SetDeviceList(std::shared_ptr<const XmlDataDeviceList> device_list);
    void SetContactList(std::shared_ptr<const XmlDataContactList> contact_list);
    void SetChannelList(std::shared_ptr<const XmlDataChannelList> channel_list);
    void SetAlert(std::shared_ptr<const XmlDataAlert> alert);

    std::shared_ptr<const XmlNode> tree_;
    std::shared_ptr<const XmlDataLoggerAttribute> logger_attribute_;
    std::shared_ptr<const XmlDataGeneral> general_;
    std::shared_ptr<const XmlDataDeviceList> device_list_;
    std::shared_ptr<const XmlDataContactList> contact_list_;
    std::shared_ptr<const XmlDataChannelList> channel_list_;
    std::shared_ptr<const XmlDataAlert> alert_;
    mutable std::mutex model_mutex_;

    static std::recursive_mutex file_mutex_;
};

}  // namespace orvf
