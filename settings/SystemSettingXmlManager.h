#pragma once

#include <atomic>
#include <cstdint>
#include <map>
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
// the settings files, across instances; it is held for file and model work
// only, never while the cloud server is asked. edit_mutex_ (one for the
// class, recursive, taken before file_mutex_) serialises the edits from
// their read to the server's answer, so that no other edit replaces the
// file the server is judging while settings reads go on.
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
    // Whether every server address a settings tree from outside sets
    // (general/serverUrl, general/outputScheduleInformationServerUrl) names
    // an http or https server; a refusal is logged, the address masked.
    static bool HasValidServerUrls(const XmlNode& root);
    // The control services and the valid-time windows read the settings in
    // force again (the last step of Load); false when one of them threw.
    bool RefreshDependentSettings();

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

    // ---- Edits (each holds file_mutex_ from its parse to its last save) ----
    // An edit parses the current file, changes the tree, stamps the logger
    // attributes, rebuilds the model and saves. A failed save puts the
    // previous model back, leaves the previous file in place, skips the
    // upload and answers false. An upload the server refuses puts the
    // previous model and file back (the backup then holds the refused file)
    // and answers false.

    // Takes over a device that ECHONET Lite discovery found: either a device
    // of its kind marked for replacement (its channel-4 address then gets
    // the new names; `taken_over_no` receives that address's number) or a
    // new device entry with a new channel-4 address (`device_id_counter` is
    // incremented and written to maxDeviceId). Uploads through the logger
    // manager, then announces the address with "RelocateDevice".
    bool RegisterEchonetDevice(std::unique_ptr<XmlNode> address, const std::string& serial,
                               std::int32_t& device_id_counter, const std::string& household_address,
                               std::string& taken_over_no);
    // general/pvStartupDate; uploads through the logger manager.
    bool SetPvStartupDate(const std::string& date);
    // Fills the empty serial fields of general/echonetDeviceInfo (or creates
    // it); uploads through the logger manager only when something changed.
    bool SetEchonetDeviceInfo(const std::string& pcs_serial, const std::string& storage_battery_serial,
                              const std::string& ta_connect_serial, const std::string& storage_battery_revision);
    // general/facilityCertifiedCapacity when it differs; uploads through the
    // send manager.
    bool AppendFacilityCertifiedCapacity(const std::string& capacity);
    // By flag bit: 1 outputControlPlantId, 2 outputScheduleInformationServerUrl
    // (http or https with a host, else the edit is refused), 4
    // outputControlStandAlone. Uploads through the send manager; afterwards
    // a full Load, run without the file lock.
    bool ChangeOutputControlSettings(std::int32_t flags, const std::string& plant_id, const std::string& url,
                                     const std::string& stand_alone);
    // general/selfConsumptionControl/useParticularThreshold; uploads through
    // the send manager.
    bool UpdateUseParticularThreshold(const std::string& value);
    // general/useMqtt becomes "1" when missing or empty; no upload. False
    // only when the file cannot be read or the save fails.
    bool SetDefaultUseMqtt();
    // purchaseMeterControl of every pulseElectricityMeter named meter_name;
    // no upload.
    bool SetPurchaseMeterControl(const std::string& meter_name, const std::map<std::string, std::string>& settings);
    // Takes a whole tree as the new settings: refreshes its logger attributes
    // when asked, and when `apply` builds the model from it and saves. No
    // upload; the dependent managers are not told.
    bool ApplyXmlNode(std::unique_ptr<XmlNode> tree, bool refresh, bool apply);

private:
    // ---- Edit helpers ----
    // The file as an edit found it: its exact bytes.
    struct EditOrigin;

    // Parses the current file for an edit (the tree to change) and keeps its
    // bytes as the origin; false when it cannot be read.
    bool BeginEdit(std::unique_ptr<XmlNode>& tree, EditOrigin& origin);
    // The origin's tree, parsed when a restore needs it; null when it cannot.
    static std::unique_ptr<XmlNode> OriginTree(const EditOrigin& origin);
    // Stamps the attributes, rebuilds the model and saves; a failed save
    // puts the origin back into the model and the file and answers false.
    bool CommitEdit(std::unique_ptr<XmlNode> tree, EditOrigin& origin);
    // After a refused upload: the origin back into the model and the file,
    // the refused file kept as the backup.
    void RestoreEdit(EditOrigin& origin);
    // The upload roads of the edits; each restores on failure.
    bool UploadByLoggerManager(EditOrigin& origin);
    bool UploadBySendManager(EditOrigin& origin, const std::string& failure_message,
                             const std::string& success_message);

    static bool ReplaceEchonetDevice(XmlNode& list, const std::string& device_name, const std::string& model,
                                     const std::string& address_no, const std::string& serial,
                                     std::string& old_name);
    static bool UpdateReplacedEchonetAddress(XmlNode& address_list, const std::string& old_name,
                                             const XmlNode& address, std::string& taken_over_no);
    static std::unique_ptr<XmlNode> CreateHouseHoldSolarPowerGenerationDevice(const std::string& device_name,
                                                                              const std::string& model,
                                                                              const std::string& address_no,
                                                                              const std::string& serial);
    static std::unique_ptr<XmlNode> CreateStorageBatteryDevice(const std::string& device_name, const std::string& model,
                                                               const std::string& address_no,
                                                               const std::string& serial);
    static std::unique_ptr<XmlNode> CreateSmartMeterDevice(const std::string& device_name, const std::string& model,
                                                           const std::string& address_no, const std::string& serial);
    static std::unique_ptr<XmlNode> CreateUniversalMeter(const std::string& device_name,
                                                         const std::string& address_no);
    static void SetVirtualPcsInfo(XmlNode& device_list, const std::string& address_no,
                                  const std::string& household_address);

    // Parses a settings file. Throws on an unreadable or malformed file;
    // answers empty for a document whose root is not `logger`.
    static std::unique_ptr<XmlNode> ParseSettingsFile(const std::string& path, std::size_t* text_hash = nullptr);
    // Whether SystemSetting.xml is still the file the last Load parsed (and
    // did not change): its loaded tree then stands for the file.
    bool IsFileAsLoaded() const;
    // The same for the text of a settings file.
    static std::unique_ptr<XmlNode> ParseSettingsText(const std::string& text);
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
    // A hash of the text the last Load parsed, valid until the model or the
    // file changes.
    std::atomic<std::size_t> loaded_file_hash_{0};
    std::atomic<bool> loaded_file_hash_valid_{false};

    static std::recursive_mutex file_mutex_;
    static std::recursive_mutex edit_mutex_;
};

}  // namespace orvf
