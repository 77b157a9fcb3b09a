// The edit operations of SystemSettingXmlManager: single settings changed in
// a fresh tree of SystemSetting.xml, saved with a backup and, for most of
// them, uploaded to the cloud server. Loading, saving and the queries are in
// SystemSettingXmlManager.cpp.

#include "settings/SystemSettingXmlManager.h"

#include <Poco/Exception.h>

#include "foundation/AtomicFile.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/OutputScheduleLog.h"
#include "foundation/StringUtil.h"
#include "foundation/SystemFaultReport.h"
#include "foundation/UrlUtil.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingHooks.h"
#include "settings/XmlDataGeneral.h"

namespace orvf {

// Snapshot that one edit carries from BeginEdit to its end. CommitEdit reads it when saving fails
// and RestoreEdit when an upload is refused, so an edit has to pass the same object through all of
// its steps and leave the bytes unchanged.
struct SystemSettingXmlManager::EditOrigin {
    // The file exactly as it was, so that putting it back restores it byte
    // for byte; parsed again only when the model must go back to it.
    std::string bytes;
};

namespace {

const std::string kTag = "SystemSettingXmlMgr";

// Replaces the file with the given bytes atomically; failures are reported
// and logged.
bool WriteBytesSafely(const std::string& path, const std::string& bytes) {
    // Only kOk counts as written. Any other result raises the file operation fault and logs the
    // text that Replace left in failure, so callers need to add only what the failure means for
    // them.
    std::string failure;
    if (AtomicFile::Replace(path, bytes, -1, &failure) == AtomicFile::Result::kOk) return true;
    SystemFaultReport::Report(SystemFault::kFileOperation);
    LoggerLog::Error(kTag, "write file fail. file:[" + path + "]err[" + failure + "]");
    return false;
}

// Returns a view of the new child, which the parent owns. The pointer is taken before the move
// because the unique_ptr is empty afterwards, and it must not be used once the parent or its tree
// is gone. With the default value the element is created empty.
XmlNode* AppendChild(XmlNode& parent, const std::string& name, const std::string& value = std::string()) {
    std::unique_ptr<XmlNode> child(new XmlNode(name));
    child->SetValue(value);
    XmlNode* view = child.get();
    parent.AddChild(std::move(child));
    return view;
}

// Sets the value of the child found at `path` below `root`, or appends a new
// child of that name to the parent path. False when the parent is missing.
bool SetOrCreate(XmlNode& root, const std::string& parent_path, const std::string& name, const std::string& value) {
    // An existing node is overwritten in place, so its position in the file stays as it was. Only
    // the last level can be created: for "general" and a new name the element is appended to
    // general, but if general itself is missing nothing is built and the caller gets false.
    XmlNode* node = root.Find(parent_path + "/" + name);
    if (node != nullptr) {
        node->SetValue(value);
        return true;
    }
    XmlNode* parent = root.Find(parent_path);
    if (parent == nullptr) {
        LoggerLog::Error(kTag, "not exists " + parent_path);
        return false;
    }
    AppendChild(*parent, name, value);
    return true;
}

// Sets the value of the first child of that name, or appends one.
void SetChild(XmlNode& parent, const std::string& name, const std::string& value) {
    // Compares names of direct children only and takes no path, unlike SetOrCreate. Appending
    // happens after the loop, so children_ does not grow while it is being iterated, and an
    // element that was absent ends up last.
    for (const auto& child : *parent.children_) {
        if (child && child->name_ == name) {
            child->SetValue(value);
            return;
        }
    }
    AppendChild(parent, name, value);
}


// The ECHONET Lite channel and its device-id counter.
const std::string kEchonetAddressListPath = "channelList/channel[no:4]/addressList";
const std::string kXmlChannelListMaxDeviceId = "maxDeviceId";

// Finds deviceList/<name>, creating the list when it is missing.
XmlNode* FindOrCreateList(XmlNode& root, const std::string& name) {
    XmlNode* device_list = root.Find(kXmlDeviceList);
    if (device_list == nullptr) return nullptr;
    XmlNode* list = device_list->Find(name);
    if (list == nullptr) list = AppendChild(*device_list, name);
    return list;
}

// Common body of the household solar, storage battery and smart meter entries, which differ in
// their element name. The replace field starts at "0" because ReplaceEchonetDevice takes over
// entries marked "1"; a new device must not be picked as the one to be replaced.
std::unique_ptr<XmlNode> CreateEchonetDevice(const std::string& element, const std::string& device_name,
                                             const std::string& model, const std::string& address_no,
                                             const std::string& serial) {
    std::unique_ptr<XmlNode> device(new XmlNode(element));
    device->SetAttribute(kXmlEchonetDeviceDeviceName, device_name);
    device->SetAttribute(kXmlEchonetDeviceModel, model);
    AppendChild(*device, kXmlEchonetDeviceReplace, "0");
    AppendChild(*device, kXmlEchonetDeviceEnableSummary, "1");
    AppendChild(*device, kXmlEchonetDeviceCommunicationAddress, address_no);
    AppendChild(*device, kXmlEchonetDeviceSerialNumber, serial);
    return device;
}

}  // namespace

// The server addresses of a settings file from outside: each one that is
// set must name an http or https server; anything else refuses the file.
bool SystemSettingXmlManager::HasValidServerUrls(const XmlNode& root) {
    // Each direct child named general is checked, not just the first, so a second section cannot
    // carry an unchecked address. An empty address counts as not set and passes. The first bad one
    // ends the check, and its URL is masked before it reaches the log.
    for (const auto& general : *root.children_) {
        if (!general || general->name_ != kXmlGeneral) continue;
        for (const std::string* name : {&kXmlGeneralServerUrl, &kXmlGeneralOutputScheduleInformationServerUrl}) {
            const std::string url = general->GetChildValue(*name);
            if (url.empty() || UrlUtil::IsValidServerUrl(url)) continue;
            LoggerLog::Error(kTag, "settings refused general/" + *name + ":" + LogSafeText::MaskUrl(url));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- common pattern

bool SystemSettingXmlManager::BeginEdit(std::unique_ptr<XmlNode>& tree, EditOrigin& origin) {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    tree = LoadCurrentSystemSettingXmlNode();
    if (!tree) return false;
    origin.bytes = StringUtil::ReadFile(FileUtil::GetSystemSettingXmlPath());
    return true;
}

// Gives the tree that the model returns to, or null when the saved bytes cannot be parsed.
// Exceptions end here because the callers are already handling a failure and still have to put the
// file back afterwards.
std::unique_ptr<XmlNode> SystemSettingXmlManager::OriginTree(const EditOrigin& origin) {
    try {
        return ParseSettingsText(origin.bytes);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "previous SystemSetting.xml unreadable. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("previous SystemSetting.xml unreadable. [") + e.what() + "]");
    }
    return nullptr;
}

// Second step of an edit: takes over the changed tree, makes it the model, then saves. Node
// pointers the caller got from the tree must not be used after this call. On false the callers
// stop without uploading, as there is no new file to send.
bool SystemSettingXmlManager::CommitEdit(std::unique_ptr<XmlNode> tree, EditOrigin& origin) {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    RefreshLoggerAttributes(tree.get(), true);
    // A tree that builds no model is not saved: model and file stay as they were.
    if (!LoadFromXmlNode(std::move(tree))) return false;
    if (Save()) return true;

    // The edited settings did not reach storage: the model must not show them.
    LoggerLog::Error(kTag, "SystemSetting.xml save fail. previous settings kept.");
    LoadFromXmlNode(OriginTree(origin));
    const std::string path = FileUtil::GetSystemSettingXmlPath();
    // The write replaces the file atomically, but a failure after the rename
    // (the folder sync) leaves the new file in place.
    if (StringUtil::ReadFile(path) != origin.bytes) WriteBytesSafely(path, origin.bytes);
    return false;
}

// Undoes an edit that was already saved but that the server did not take. It returns nothing: a
// failed write is logged, and the upload methods report false to their callers either way.
void SystemSettingXmlManager::RestoreEdit(EditOrigin& origin) {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    LoadFromXmlNode(OriginTree(origin));
    // The refused file becomes the backup, the file as it was the current one.
    Backup();
    if (!WriteBytesSafely(FileUtil::GetSystemSettingXmlPath(), origin.bytes)) {
        LoggerLog::Error(kTag, "SystemSetting.xml restore fail.");
    }
}

// Last step for edits sent through UploadSystemSetting. Without a cloud connection there is
// nothing to send and the saved edit stands, so the result is true. On false the edit has been
// rolled back in model and file, and callers have to undo only state of their own, such as the
// device id counter.
bool SystemSettingXmlManager::UploadByLoggerManager(EditOrigin& origin) {
    // Callers already hold this lock, which works because the mutex is recursive. It keeps another
    // edit from saving between the upload and a possible RestoreEdit, which would otherwise
    // overwrite that edit with older bytes.
    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    if (!IsCloudConnectionState()) return true;
    if (SystemSettingHooks::Get()->UploadSystemSetting()) return true;
    LoggerLog::Error(kTag, "Could not snd SystemSetting.xml to the cloud.");
    RestoreEdit(origin);
    return false;
}

bool SystemSettingXmlManager::UploadBySendManager(EditOrigin& origin, const std::string& failure_message,
                                                  const std::string& success_message) {
    // The edit lock stays held during the exchange so that no other edit or
    // configuration command replaces the file the server is judging; the
    // file lock is not, so settings reads go on meanwhile.
    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    // Read after CommitEdit, so the decision follows the settings just saved. This path asks for
    // cloud cooperation in the general settings, whereas UploadByLoggerManager asks for the cloud
    // connection state; the two conditions are not interchangeable.
    const std::shared_ptr<const XmlDataGeneral> general = GetGeneral();
    if (!general || !general->IsCloudCooperationEnabled()) return true;
    if (!SystemSettingHooks::Get()->UploadReceiveConfig()) {
        LoggerLog::Error(kTag, failure_message);
        RestoreEdit(origin);
        return false;
    }
    LoggerLog::Debug(kTag, success_message);
    return true;
}

// ---------------------------------------------------------------- edits

bool SystemSettingXmlManager::RegisterEchonetDevice(std::unique_ptr<XmlNode> address, const std::string& serial,
                                                    std::int32_t& device_id_counter,
                                                    const std::string& household_address,
                                                    std::string& taken_over_no) {
    if (!address) return false;
    // These are copies because address may be moved into the tree further down, while address_no
    // is needed again after the commit for the relocated device upload.
    const std::string type = address->GetChildValue(kXmlAddressType);
    const std::string device_name = address->GetChildValue(kXmlAddressDeviceName);
    const std::string model = address->GetChildValue(kXmlAddressModel);
    const std::string address_no = address->GetAttribute(kXmlAddressNo);

    // The file name later chooses a file to open in the device folder.
    for (const auto& child : *address->children_) {
        if (child && child->name_ == kXmlAddressDeviceSettingFile && !child->value_.empty() &&
            !FileUtil::IsPlainFileName(child->value_)) {
            LoggerLog::Error(kTag, "deviceSettingFile skipped. [" + child->value_ + "]");
            child->SetValue(std::string());
        }
    }

    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    std::unique_ptr<XmlNode> tree;
    EditOrigin origin;
    if (!BeginEdit(tree, origin)) return false;

    bool taken_over = false;
    std::string old_name;
    std::string list_name;
    // Chosen together with list_name, so the common code below can serve three device types. It
    // stays null for the universal meter, which has its own branch, and for a type matching none
    // of the names; such a device gets no list entry but still goes on to the address list.
    std::unique_ptr<XmlNode> (*create)(const std::string&, const std::string&, const std::string&,
                                       const std::string&) = nullptr;
    if (type == kXmlEchonetListHouseHoldSolarPowerGeneration) {
        list_name = kXmlEchonetListHouseHoldSolarPowerGenerationDeviceList;
        create = &SystemSettingXmlManager::CreateHouseHoldSolarPowerGenerationDevice;
    } else if (type == kXmlEchonetListStorageBattery) {
        list_name = kXmlEchonetListStorageBatteryDeviceList;
        create = &SystemSettingXmlManager::CreateStorageBatteryDevice;
    } else if (type == kXmlEchonetListSmartMeter) {
        list_name = kXmlEchonetListSmartMeterDeviceList;
        create = &SystemSettingXmlManager::CreateSmartMeterDevice;
    }

    if (create != nullptr) {
        XmlNode* list = FindOrCreateList(*tree, list_name);
        if (list == nullptr) {
            LoggerLog::Error(kTag, "not exists " + kXmlDeviceList);
            return false;
        }
        // A waiting replacement is filled before a new entry is considered. If one was taken over,
        // old_name now holds the name it had, which is the key for finding its address entry
        // below.
        taken_over = ReplaceEchonetDevice(*list, device_name, model, address_no, serial, old_name);
        if (!taken_over) list->AddChild(create(device_name, model, address_no, serial));
    } else if (type == kXmlEchonetListUniversalMeter) {
        XmlNode* list = FindOrCreateList(*tree, kXmlMeterElectricityMeterList);
        if (list == nullptr) {
            LoggerLog::Error(kTag, "not exists " + kXmlDeviceList);
            return false;
        }
        list->AddChild(CreateUniversalMeter(device_name, address_no));
        // The deviceList node cannot be null here, since FindOrCreateList has just found it under
        // the same name. The call gives no result: when no solar device matches, that is logged
        // and the meter is registered all the same.
        SetVirtualPcsInfo(*tree->Find(kXmlDeviceList), address_no, household_address);
    }

    XmlNode* address_list = tree->Find(kEchonetAddressListPath);
    if (address_list == nullptr) {
        LoggerLog::Error(kTag, "not exists " + kEchonetAddressListPath);
        return false;
    }
    const std::int32_t previous_counter = device_id_counter;
    if (!taken_over) {
        // Only a new device uses up an id. With the counter at 7 it becomes 8, maxDeviceId is
        // written as "8" in the same tree as the new address, and a failed commit or upload sets
        // the caller's counter back to 7. A takeover changes neither the counter nor the
        // attribute.
        device_id_counter += 1;
        tree->Find(kXmlChannelList)->SetAttribute(kXmlChannelListMaxDeviceId, std::to_string(device_id_counter));
        address_list->AddChild(std::move(address));
    } else if (!UpdateReplacedEchonetAddress(*address_list, old_name, *address, taken_over_no)) {
        LoggerLog::Error(kTag, "replaced address not found. [" + old_name + "]");
        return false;
    }

    // The counter follows the file: a registration that is not kept gives
    // its id back.
    if (!CommitEdit(std::move(tree), origin)) {
        device_id_counter = previous_counter;
        return false;
    }
    // UploadByLoggerManager would also return true without a connection; this check additionally
    // keeps the relocation notice below from being sent in that case.
    if (!IsCloudConnectionState()) return true;
    if (!UploadByLoggerManager(origin)) {
        device_id_counter = previous_counter;
        return false;
    }

    const std::vector<std::string> relocated{"4;" + address_no};
    // Sent last, once the server has accepted the settings file. A failure here makes the result
    // false, but the registration stays saved and the counter keeps its new value, unlike the
    // failures above.
    if (!SystemSettingHooks::Get()->UploadRelocatedDevices(relocated)) {
        LoggerLog::Warning(kTag, "Snd RelocateDevice fail.");
        return false;
    }
    return true;
}

bool SystemSettingXmlManager::ReplaceEchonetDevice(XmlNode& list, const std::string& device_name,
                                                   const std::string& model, const std::string& address_no,
                                                   const std::string& serial, std::string& old_name) {
    // Takes the first device whose replace field is "1" and gives it the new identity; fields not
    // named here, such as the summary switch, keep their values. Returns false with the list
    // unchanged when no device is marked, and the caller then appends a new one.
    for (const auto& device : *list.children_) {
        if (!device || device->GetChildValue(kXmlEchonetDeviceReplace) != "1") continue;
        // Has to be read before the attribute is overwritten in the next statement, because the
        // address list still knows the device by this name.
        old_name = device->GetAttribute(kXmlEchonetDeviceDeviceName);
        device->SetAttribute(kXmlEchonetDeviceDeviceName, device_name);
        device->SetAttribute(kXmlEchonetDeviceModel, model);
        // Clears the mark, so that the next registration of this type does not take over the same
        // entry again.
        SetChild(*device, kXmlEchonetDeviceReplace, "0");
        SetChild(*device, kXmlEchonetDeviceCommunicationAddress, address_no);
        SetChild(*device, kXmlEchonetDeviceSerialNumber, serial);
        return true;
    }
    return false;
}

bool SystemSettingXmlManager::UpdateReplacedEchonetAddress(XmlNode& address_list, const std::string& old_name,
                                                           const XmlNode& address, std::string& taken_over_no) {
    // Second half of a takeover: finds the first address entry whose device name is old_name and
    // rewrites it in place. Returns false when there is none, and the caller then drops the whole
    // tree, including the device entry already changed by ReplaceEchonetDevice.
    for (const auto& entry : *address_list.children_) {
        if (!entry) continue;
        bool named = false;
        for (const auto& child : *entry->children_) {
            if (child && child->name_ == kXmlAddressDeviceName && child->value_ == old_name) {
                named = true;
                break;
            }
        }
        if (!named) continue;

        SetChild(*entry, kXmlAddressDeviceName, address.GetChildValue(kXmlAddressDeviceName));
        SetChild(*entry, kXmlAddressModel, address.GetChildValue(kXmlAddressModel));
        // Values only: the entries of ignoreMeasurementList are not copied.
        for (const std::string* name : {&kXmlAddressManufacturer, &kXmlAddressModelVersion, &kXmlAddressDeviceSettingFile,
                                        &kXmlAddressIgnoreMeasurementList, &kXmlAddressIdentificationNumber}) {
            SetChild(*entry, *name, address.GetChildValue(*name));
        }
        // The entry keeps its own number attribute; the new address's number is not copied over
        // it. The kept number is handed back so that the caller learns which entry was reused.
        taken_over_no = entry->GetAttribute(kXmlAddressNo);
        return true;
    }
    return false;
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::CreateHouseHoldSolarPowerGenerationDevice(
    const std::string& device_name, const std::string& model, const std::string& address_no,
    const std::string& serial) {
    std::unique_ptr<XmlNode> device =
        CreateEchonetDevice(kXmlEchonetListHouseHoldSolarPowerGenerationDevice, device_name, model, address_no, serial);
    // Created empty here and filled by SetVirtualPcsInfo when a universal meter is registered that
    // refers to this device.
    AppendChild(*device, kXmlEchonetDeviceVirtualPcsInterface);
    AppendChild(*device, kXmlEchonetDeviceVirtualPcsCommunicationAddress);
    return device;
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::CreateStorageBatteryDevice(const std::string& device_name,
                                                                             const std::string& model,
                                                                             const std::string& address_no,
                                                                             const std::string& serial) {
    return CreateEchonetDevice(kXmlEchonetListStorageBatteryDevice, device_name, model, address_no, serial);
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::CreateSmartMeterDevice(const std::string& device_name,
                                                                         const std::string& model,
                                                                         const std::string& address_no,
                                                                         const std::string& serial) {
    return CreateEchonetDevice(kXmlEchonetListSmartMeterDevice, device_name, model, address_no, serial);
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::CreateUniversalMeter(const std::string& device_name,
                                                                       const std::string& address_no) {
    // Builds the meter that stands for a universal meter device: identity in attributes,
    // communication settings in a nested element. Only the device name and address_no vary; the
    // rest are fixed starting values.
    std::unique_ptr<XmlNode> meter(new XmlNode(kXmlMeterElectricityMeter));
    meter->SetAttribute(kXmlMeterMeterName, device_name);
    meter->SetAttribute(kXmlMeterUse, "0");
    meter->SetAttribute(kXmlMeterModel, "ZRPCS");
    meter->SetAttribute(kXmlMeterSerial, "");
    XmlNode* settings = AppendChild(*meter, kXmlMeterAlternatePcsSettings);
    // Pairs a pointer to the name constant with its value. The loop below appends in array order,
    // so this order is also the order of the elements in the file.
    const std::pair<const std::string*, std::string> fields[] = {
        {&kXmlMeterRs485Interface, "4"},   {&kXmlMeterCommunicationAddress, address_no},
        {&kXmlMeterTimeout, "500"},        {&kXmlMeterRs485Mode, "1"},
        {&kXmlMeterExpressionNo, "0"},     {&kXmlMeterDelimiterType, "1"},
        {&kXmlMeterDelimiterBytes, "0"},   {&kXmlMeterRatedOutput, "0"},
        {&kXmlMeterSolarBatteryPower, "0"}, {&kXmlMeterSelectedModuleField, "1"},
    };
    for (const auto& field : fields) AppendChild(*settings, *field.first, field.second);
    return meter;
}

void SystemSettingXmlManager::SetVirtualPcsInfo(XmlNode& device_list, const std::string& address_no,
                                                const std::string& household_address) {
    XmlNode* list = device_list.Find(kXmlEchonetListHouseHoldSolarPowerGenerationDeviceList);
    // Both addresses must be set. An empty household address would otherwise match a device whose
    // own address field is still empty and link the meter to the wrong one. A refused or unmatched
    // call falls through to the log line at the end.
    if (list != nullptr && !address_no.empty() && !household_address.empty()) {
        for (const auto& device : *list->children_) {
            if (!device || device->GetChildValue(kXmlEchonetDeviceCommunicationAddress) != household_address) continue;
            SetChild(*device, kXmlEchonetDeviceVirtualPcsInterface, "4");
            SetChild(*device, kXmlEchonetDeviceVirtualPcsCommunicationAddress, address_no);
            return;
        }
    }
    LoggerLog::Error(kTag, "Could not Set VirtualPcsInf.");
}

bool SystemSettingXmlManager::SetPvStartupDate(const std::string& date) {
    // The plain form of an edit: lock, BeginEdit, change the tree, CommitEdit, upload. The lock is
    // held from before the read until after the upload, so no other edit can work from the same
    // old file and overwrite this one.
    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    std::unique_ptr<XmlNode> tree;
    EditOrigin origin;
    if (!BeginEdit(tree, origin)) return false;
    if (!SetOrCreate(*tree, kXmlGeneral, kXmlGeneralPvStartupDate, date)) return false;
    if (!CommitEdit(std::move(tree), origin)) return false;
    return UploadByLoggerManager(origin);
}

bool SystemSettingXmlManager::SetEchonetDeviceInfo(const std::string& pcs_serial,
                                                   const std::string& storage_battery_serial,
                                                   const std::string& ta_connect_serial,
                                                   const std::string& storage_battery_revision) {
    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    std::unique_ptr<XmlNode> tree;
    EditOrigin origin;
    if (!BeginEdit(tree, origin)) return false;

    const std::pair<const std::string*, const std::string*> fields[] = {
        {&kXmlEchonetInfoPcsSerial, &pcs_serial},
        {&kXmlEchonetInfoStorageBatterySerial, &storage_battery_serial},
        {&kXmlEchonetInfoTAConnectSerial, &ta_connect_serial},
        {&kXmlEchonetInfoStorageBatteryRevision, &storage_battery_revision},
    };
    bool changed = false;
    XmlNode* info = tree->Find(kXmlGeneral + "/" + kXmlEchonetInfoEchonetDeviceInfo);
    if (info != nullptr) {
        // A serial once recorded is kept; only empty fields are filled.
        for (const auto& child : *info->children_) {
            // Looks only at fields present in the section; one that is missing is not added. For
            // example, with a PCS serial "A1" on file and an empty battery serial, a call with
            // "B2" and "C3" keeps "A1" and fills in "C3".
            if (!child || !child->value_.empty()) continue;
            for (const auto& field : fields) {
                if (child->name_ != *field.first) continue;
                child->SetValue(*field.second);
                changed = true;
            }
        }
    } else {
        XmlNode* general = tree->Find(kXmlGeneral);
        if (general == nullptr) {
            LoggerLog::Error(kTag, "not exists " + kXmlGeneral);
            return false;
        }
        info = AppendChild(*general, kXmlEchonetInfoEchonetDeviceInfo);
        // A missing section is created with all four fields, including those whose value is still
        // empty, so that a later call finds them and can fill them in.
        for (const auto& field : fields) AppendChild(*info, *field.first, *field.second);
        changed = true;
    }

    if (!CommitEdit(std::move(tree), origin)) return false;
    // The commit above runs in either case, but the server is contacted only when a field was
    // written.
    if (!changed) return true;
    return UploadByLoggerManager(origin);
}

bool SystemSettingXmlManager::AppendFacilityCertifiedCapacity(const std::string& capacity) {
    static const std::string kOperation = "AppendFacilityCertifiedCapacity";
    LoggerLog::Debug(kTag, kOperation + " certified_capacity:" + capacity);

    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    std::unique_ptr<XmlNode> tree;
    EditOrigin origin;
    if (!BeginEdit(tree, origin)) return false;

    const XmlNode* current = tree->Find(kXmlGeneral + "/" + kXmlGeneralFacilityCertifiedCapacity);
    // An unchanged capacity ends the edit before anything is saved or sent. A missing element is
    // not treated as equal to an empty capacity; it is created even then.
    if (current != nullptr && current->value_ == capacity) return true;
    if (!SetOrCreate(*tree, kXmlGeneral, kXmlGeneralFacilityCertifiedCapacity, capacity)) return false;
    if (!CommitEdit(std::move(tree), origin)) return false;
    return UploadBySendManager(origin, kOperation + " Could not snd SystemSetting.xml to the cloud.",
                               kOperation + " Could snd SystemSetting.xml to the cloud.");
}

bool SystemSettingXmlManager::ChangeOutputControlSettings(std::int32_t flags, const std::string& plant_id,
                                                          const std::string& url, const std::string& stand_alone) {
    static const std::string kOperation = "ChangeOutputControlSettings";
    LoggerLog::Debug(kTag, kOperation + " flag:" + std::to_string(flags) + ", id:" + plant_id + ", url:" + LogSafeText::MaskUrl(url) +
                               ", alone:" + stand_alone);

    // The schedule server URL is fetched from later on: only a web server
    // address is taken.
    if ((flags & 2) != 0 && !UrlUtil::IsValidServerUrl(url)) {
        const std::string message =
            kOperation + " refused general/" + kXmlGeneralOutputScheduleInformationServerUrl + ":" + LogSafeText::MaskUrl(url);
        LoggerLog::Error(kTag, message);
        OutputScheduleLog::Error(kTag, message);
        return false;
    }

    {
        // Lives only in the inner block, so this lock is released before Load() runs below. The
        // selected values go into one tree and are therefore saved, uploaded or rolled back
        // together.
        std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
        std::unique_ptr<XmlNode> tree;
        EditOrigin origin;
        if (!BeginEdit(tree, origin)) return false;

        if ((flags & 1) != 0) {
            const std::string line = kOperation + " ud general/" + kXmlGeneralOutputControlPlantId + ":" + plant_id;
            LoggerLog::Debug(kTag, line);
            OutputScheduleLog::Info(kTag, line);
            // Leaving here drops the tree before it is committed, so a missing general section
            // never results in a partly applied change.
            if (!SetOrCreate(*tree, kXmlGeneral, kXmlGeneralOutputControlPlantId, plant_id)) return false;
        }
        if ((flags & 2) != 0) {
            LoggerLog::Debug(kTag, kOperation + " ud general/" + kXmlGeneralOutputScheduleInformationServerUrl + ":" + LogSafeText::MaskUrl(url));
            OutputScheduleLog::Info(kTag, kOperation + " update general/" +
                                              kXmlGeneralOutputScheduleInformationServerUrl + ":" + LogSafeText::MaskUrl(url));
            if (!SetOrCreate(*tree, kXmlGeneral, kXmlGeneralOutputScheduleInformationServerUrl, url)) return false;
        }
        if ((flags & 4) != 0) {
            const std::string line =
                kOperation + " ud general/" + kXmlGeneralOutputControlStandAlone + ":" + stand_alone;
            LoggerLog::Debug(kTag, line);
            OutputScheduleLog::Info(kTag, line);
            if (!SetOrCreate(*tree, kXmlGeneral, kXmlGeneralOutputControlStandAlone, stand_alone)) return false;
        }

        if (!CommitEdit(std::move(tree), origin)) return false;
        if (!UploadBySendManager(origin, "ChgOCtlSettings Could not snd SystemSetting.xml to the cloud.",
                                 "ChgOCtlSettings Could snd SystemSetting.xml to the cloud.")) {
            return false;
        }
    }
    // The dependent managers read this instance back: no file lock here.
    Load();
    return true;
}

bool SystemSettingXmlManager::UpdateUseParticularThreshold(const std::string& value) {
    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    std::unique_ptr<XmlNode> tree;
    EditOrigin origin;
    if (!BeginEdit(tree, origin)) return false;
    // The self-consumption section must already exist, since SetOrCreate adds only the threshold
    // element to it. Without the section the call fails and nothing is saved.
    if (!SetOrCreate(*tree, kXmlGeneral + "/" + kXmlGeneralSelfConsumptionControl,
                     kXmlSelfConsumptionUseParticularThreshold, value)) {
        return false;
    }
    if (!CommitEdit(std::move(tree), origin)) return false;
    return UploadBySendManager(origin, "UdUseParticularThreshold sync cloud fail",
                               "UdUseParticularThreshold sync cloud success");
}

// Fills the setting with "1" only where it is absent or empty; any other value, "0" included, is
// kept. True therefore means that nothing had to be done or that the default was saved.
bool SystemSettingXmlManager::SetDefaultUseMqtt() {
    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    // The common case at start-up: the file is still the one Load parsed and
    // has the value; its loaded tree answers without a second parse.
    if (IsFileAsLoaded()) {
        const std::shared_ptr<const XmlNode> loaded = GetTree();
        const XmlNode* use_mqtt = loaded ? loaded->Find(kXmlGeneral + "/" + kXmlGeneralUseMqtt) : nullptr;
        if (use_mqtt != nullptr && !use_mqtt->value_.empty()) return true;
    }
    std::unique_ptr<XmlNode> tree;
    EditOrigin origin;
    if (!BeginEdit(tree, origin)) return false;

    XmlNode* use_mqtt = tree->Find(kXmlGeneral + "/" + kXmlGeneralUseMqtt);
    // Checked again on the fresh tree, because the file may have changed since it was loaded and
    // may already hold a value.
    if (use_mqtt != nullptr && !use_mqtt->value_.empty()) return true;
    if (use_mqtt != nullptr) {
        use_mqtt->SetValue("1");
    } else {
        XmlNode* general = tree->Find(kXmlGeneral);
        // Without a general section there is nothing the flag could belong to.
        if (general == nullptr) {
            LoggerLog::Error(kTag, "not exists " + kXmlGeneral);
            return true;
        }
        AppendChild(*general, kXmlGeneralUseMqtt, "1");
    }
    // Saved locally only; this edit starts no upload.
    return CommitEdit(std::move(tree), origin);
}

bool SystemSettingXmlManager::SetPurchaseMeterControl(const std::string& meter_name,
                                                      const std::map<std::string, std::string>& settings) {
    // The setting names become element names of the file: a name XML cannot
    // hold would leave a file the next start cannot read.
    for (const auto& setting : settings) {
        if (XmlNode::IsValidLocalName(setting.first)) continue;
        LoggerLog::Error(kTag, "SetPurchaseMeterControl refused setting name [" + setting.first + "]");
        return false;
    }
    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    std::unique_ptr<XmlNode> tree;
    EditOrigin origin;
    if (!BeginEdit(tree, origin)) return false;

    XmlNode* list = tree->Find(kXmlDeviceList + "/" + kXmlPulseMeterPulseElectricityMeterList);
    if (list == nullptr) {
        LoggerLog::Error(kTag, "not exists deviceList/pulseElectricityMeterList");
        return false;
    }

    bool changed = false;
    // The loop does not stop at a match: each meter with this name gets the settings. If no name
    // matches, changed stays false and the call returns true without saving.
    for (const auto& meter : *list->children_) {
        if (!meter || meter->GetAttribute(kXmlPulseMeterMeterName) != meter_name) continue;
        XmlNode* control = nullptr;
        for (const auto& child : *meter->children_) {
            if (child && child->name_ == kXmlGeneralPurchaseMeterControl) {
                control = child.get();
                break;
            }
        }
        // A meter without the control section gets a new one, already enabled and holding all
        // settings, including empty ones. The field comparison further down is then unnecessary,
        // hence the continue.
        if (control == nullptr) {
            control = AppendChild(*meter, kXmlGeneralPurchaseMeterControl);
            control->SetAttribute(kXmlPurchaseMeterControlEnabled, "1");
            for (const auto& setting : settings) AppendChild(*control, setting.first, setting.second);
            changed = true;
            continue;
        }
        if (control->GetAttribute(kXmlPurchaseMeterControlEnabled) != "1") {
            control->SetAttribute(kXmlPurchaseMeterControlEnabled, "1");
            changed = true;
        }
        for (const auto& setting : settings) {
            XmlNode* field = nullptr;
            for (const auto& child : *control->children_) {
                if (child && child->name_ == setting.first) {
                    field = child.get();
                    break;
                }
            }
            // A missing field counts as empty. Setting it to an empty value is therefore no change
            // and creates no element, while a non-empty value appends one.
            const std::string current = field != nullptr ? field->value_ : std::string();
            if (current == setting.second) continue;
            if (field != nullptr) {
                field->SetValue(setting.second);
            } else {
                AppendChild(*control, setting.first, setting.second);
            }
            changed = true;
        }
    }

    // Saves once for all matching meters, and only if something differs, so repeating a call with
    // the same settings does not write the file again. No upload follows.
    if (changed) return CommitEdit(std::move(tree), origin);
    return true;
}

// Takes over a complete tree instead of editing the current one. With apply false it stops after
// the address check and the logger attributes: the tree is discarded and true is returned without
// touching model or file.
bool SystemSettingXmlManager::ApplyXmlNode(std::unique_ptr<XmlNode> tree, bool refresh, bool apply) {
    if (!tree) return false;
    if (!HasValidServerUrls(*tree)) return false;
    // Edit lock first, then file lock, as in the other edits. Holding both keeps an edit in
    // progress from being mixed with the replaced settings, and keeps model and file together from
    // the load to the save.
    std::lock_guard<std::recursive_mutex> edit_lock(edit_mutex_);
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    RefreshLoggerAttributes(tree.get(), refresh);
    if (!apply) return true;
    if (!LoadFromXmlNode(std::move(tree))) return false;
    if (Save()) return true;
    // The model must not show settings that did not reach storage.
    LoggerLog::Error(kTag, "SystemSetting.xml save fail. previous settings kept.");
    // No snapshot is taken here, unlike in CommitEdit, so the model is rebuilt from what the
    // settings file holds after the failed save. The result is false whether or not that reload
    // succeeds.
    LoadFromXmlNode(LoadCurrentSystemSettingXmlNode());
    return false;
}

}  // namespace orvf
