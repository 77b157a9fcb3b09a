/*
 * Turns the settings XML into a tree plus typed parts, hands these out as shared read-only
 * snapshots, and writes the tree back with a backup of the earlier file. On a load the text is
 * read and parsed, the root attributes are refreshed while the tree is still private, and
 * BuildModel then parses the parts and swaps them in under model_mutex_. Queries copy shared
 * pointers under that mutex and work on the copies after releasing it, so a reload does not
 * disturb a reader in progress. File work runs under file_mutex_, which is taken before
 * model_mutex_ where both are held. Until a model is installed the queries answer with null, empty
 * strings or defaults.
 */
#include "settings/SystemSettingXmlManager.h"

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <map>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>

#include "foundation/AtomicFile.h"
#include "foundation/Constants.h"
#include "foundation/DeviceUtility.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/PackageVersionUtil.h"
#include "foundation/Singleton.h"
#include "foundation/SystemFaultReport.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingHooks.h"
#include "settings/VaildTimeManager.h"
#include "settings/XmlDataAlert.h"
#include "settings/XmlDataChannelList.h"
#include "settings/XmlDataContactList.h"
#include "settings/XmlDataDeviceList.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataGeneralSystem.h"
#include "settings/XmlDataLoggerAttribute.h"
#include "settings/XmlDeviceInfo.h"

namespace orvf {

// Recursive because the file operations nest: Load holds it while calling Save, and Save calls
// Backup, each of which locks it again. A plain mutex would deadlock on the first load that
// refreshes an attribute.
std::recursive_mutex SystemSettingXmlManager::file_mutex_;
std::recursive_mutex SystemSettingXmlManager::edit_mutex_;

namespace {

const std::string kTag = "SystemSettingXmlMgr";
// The root element must have exactly this name, or ParseSettingsText answers null.
const std::string kXmlLogger = "logger";
const std::string kEncoding = "UTF-8";

// Packages whose versions make up the attributes appversion and version.
const std::string kPackageLogger = "tz-orvlogger";
const std::string kPackageCommunication = "tz-orvcommunication";
const std::string kPackageRs485 = "tz-librs485";
const std::string kPackageContactInput = "tz-libctif";


// "first", "second", or "first,second" when both are known.
std::string JoinVersions(const std::map<std::string, std::string>& versions, const std::string& first,
                         const std::string& second) {
    // A package missing from the map counts like one with an empty version, so no stray comma
    // appears: "1.2" and "3.4" give "1.2,3.4", "1.2" and nothing gives "1.2", and two unknown
    // packages give an empty string.
    const auto first_it = versions.find(first);
    const auto second_it = versions.find(second);
    const std::string a = first_it == versions.end() ? std::string() : first_it->second;
    const std::string b = second_it == versions.end() ? std::string() : second_it->second;
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "," + b;
}

// Sets the attribute when the value differs; answers whether it did.
bool UpdateAttribute(XmlNode* root, const std::string& name, const std::string& value) {
    // The comparison comes first so that an unchanged value is not counted as a change; otherwise
    // each Load would stamp a new timestamp and rewrite the file.
    if (root->GetAttribute(name) == value) return false;
    root->SetAttribute(name, value);
    return true;
}

// Leading decimal digits of the text; none give 0.
std::int32_t LeadingNumber(const std::string& text) {
    // "07" gives 0 * 10 + 0 = 0, then 0 * 10 + 7 = 7; "1x" stops at x and gives 1; "x1" and an
    // empty text give 0. The callers pass at most two characters, which keeps the result between 0
    // and 99; the loop itself sets no bound.
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsSystemSettingPath(const std::string& path) {
    // The path is compared both as given and after Rooted, so a caller may name the current
    // settings file in either form.
    const std::string current = FileUtil::GetSystemSettingXmlPath();
    return path == current || FileUtil::Rooted(path) == current;
}

}  // namespace

SystemSettingXmlManager::SystemSettingXmlManager() = default;

// Clear only drops this instance's references; a reader that still holds a part from one of the
// getters keeps that part alive.
SystemSettingXmlManager::~SystemSettingXmlManager() {
    Clear();
}

SystemSettingXmlManager* SystemSettingXmlManager::GetInstance() { return Singleton<SystemSettingXmlManager>::Get(); }

// Pointers obtained from GetInstance before the reset must not be used afterwards.
void SystemSettingXmlManager::ResetInstanceForTest() { Singleton<SystemSettingXmlManager>::Reset(); }

// ---------------------------------------------------------------- loading

std::unique_ptr<XmlNode> SystemSettingXmlManager::ParseSettingsFile(const std::string& path, std::size_t* text_hash) {
    // Takes no lock itself: Load and LoadSystemSettingXmlNode hold file_mutex_ around the call.
    // Failures leave as exceptions, while a null result means the text was parsed but is not a
    // settings document.
    std::string text;
    std::string failure;
    // A file from outside is measured before it is parsed.
    const AtomicFile::ReadResult read = AtomicFile::ReadLimited(path, XmlNode::kMaxFileSize, &text, &failure);
    // Tested before the general failure below, since kTooLarge also differs from kOk and would
    // otherwise be reported as a file that could not be opened. Both exceptions derive from
    // Poco::Exception, so the callers' first handler takes them.
    if (read == AtomicFile::ReadResult::kTooLarge) throw Poco::DataFormatException("file too large", path + " " + failure);
    if (read != AtomicFile::ReadResult::kOk) throw Poco::OpenFileException(path, failure);
    // The hash covers the raw text rather than the tree, so IsFileAsLoaded can compare it without
    // parsing. std::hash values are only comparable within one run of the program, so it must not
    // be stored.
    if (text_hash != nullptr) *text_hash = std::hash<std::string>()(text);
    return ParseSettingsText(text);
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::ParseSettingsText(const std::string& text) {
    Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocument(text.data(), text.size(), kEncoding);
    Poco::XML::Element* root = document->documentElement();
    // The null test has to come first, because nodeName is called through the pointer. Another
    // root name gives null instead of an exception, which lets callers tell a foreign document
    // from a damaged one.
    if (root == nullptr || root->nodeName() != kXmlLogger) return nullptr;
    // The AutoPtr gives up its hold on the document when this function returns, so the new tree
    // must not depend on root afterwards.
    return std::unique_ptr<XmlNode>(new XmlNode(nullptr, root));
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::LoadSystemSettingXmlNode(const std::string& path) {
    std::unique_ptr<XmlNode> tree;
    // A separate flag, because an exception's text may be empty and failure alone could then not
    // show that parsing failed.
    bool failed = false;
    {
        std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
        std::string failure;
        try {
            tree = ParseSettingsFile(path);
        } catch (const Poco::Exception& e) {
            failed = true;
            failure = e.displayText();
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        }
        if (failed) {
            SystemFaultReport::Report(SystemFault::kFileOperation);
            LoggerLog::Error(kTag, "LoadSystemSettingXmlNode fail. [" + failure + "]");
        } else if (!tree) {
            // Well-formed but not a settings file: no tree, nothing stopped.
            LoggerLog::Warning(kTag, "LoadSystemSettingXmlNode logger tag not found. [" + path + "]");
        }
    }
    // Decided after the block above has released the file lock, so this function does not hold it
    // while the hook runs. A failure in some other file, such as an incoming one being checked,
    // leaves the daemon running.
    if (failed && IsSystemSettingPath(path)) SystemSettingHooks::Get()->StopDaemon();
    return tree;
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::LoadCurrentSystemSettingXmlNode() {
    return LoadSystemSettingXmlNode(FileUtil::GetSystemSettingXmlPath());
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::LoadDefaultSystemSettingXmlNode() {
    return LoadSystemSettingXmlNode(FileUtil::GetDefaultSystemSettingXmlPath());
}

bool SystemSettingXmlManager::Load() {
    bool loaded = false;
    {
        // Held from the read to the save of refreshed attributes, so no edit
        // comes in between (its file would be overwritten, or backed up as
        // the previous one).
        std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
        try {
            std::size_t text_hash = 0;
            std::unique_ptr<XmlNode> tree = ParseSettingsFile(FileUtil::GetSystemSettingXmlPath(), &text_hash);
            if (!tree) {
                LoggerLog::Error(kTag, "SystemSettingXml Load err(logger tag not found.) ");
            } else {
                // Must come before BuildModel, which takes the tree over and publishes it as
                // const. The logger attribute part is also parsed from this tree and so picks up
                // the refreshed values.
                const bool changed = RefreshLoggerAttributes(tree.get(), false);
                BuildModel(std::move(tree));
                loaded = true;
                // Set after BuildModel, which clears the valid flag at its start; setting it
                // earlier would be undone. When attributes were refreshed, the tree no longer
                // matches the text that was read, so the hash stays invalid.
                loaded_file_hash_ = text_hash;
                loaded_file_hash_valid_ = !changed;
                if (changed) {
                    LoggerLog::Info(kTag, "Ud SystemSetting.xml Att.");
                    // The answer is not used: the refreshed model is already in force in memory,
                    // so a failed write does not turn the load into a failure.
                    Save();
                }
            }
        } catch (const Poco::Exception& e) {
            LoggerLog::Error(kTag, "SystemSettingXml Load err(Load from file) [" + e.displayText() + "]");
        } catch (const std::exception& e) {
            LoggerLog::Error(kTag, "SystemSettingXml Load err(Load from file) [" + std::string(e.what()) + "]");
        }
    }
    // When reading or parsing failed, the swap in BuildModel was not reached and the previous
    // model is still installed.
    if (!loaded) {
        SystemSettingHooks::Get()->StopDaemon();
        return false;
    }

    // The dependent managers read this instance back, so no lock is held here.
    if (!RefreshDependentSettings()) {
        SystemSettingHooks::Get()->StopDaemon();
        return false;
    }
    return true;
}

bool SystemSettingXmlManager::RefreshDependentSettings() {
    try {
        // If the hook throws, the valid-time update below is skipped and the answer is false.
        SystemSettingHooks::Get()->ControlSettingsChanged();
        // The temporary shared pointer lives until the end of this statement, so the raw pointer
        // is only good during the call. It is null when the settings have no general section.
        VaildTimeManager::GetInstance()->Update(GetGeneral().get());
        return true;
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "SystemSettingXml Load err(Load from file) [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "SystemSettingXml Load err(Load from file) [" + std::string(e.what()) + "]");
    }
    return false;
}

bool SystemSettingXmlManager::LoadFromXmlNode(std::unique_ptr<XmlNode> tree) {
    // Unlike Load, this touches neither the settings file, the daemon nor the dependent managers;
    // it only installs a model in this instance. The tree is used up even when the build fails, so
    // a caller cannot try again with it.
    if (!tree) return false;
    try {
        BuildModel(std::move(tree));
        return true;
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "SystemSettingXml Load err(Poco::XmlNode) [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "SystemSettingXml Load err(std::exception) [" + std::string(e.what()) + "]");
        std::cerr << e.what() << std::endl;
    }
    return false;
}

void SystemSettingXmlManager::BuildModel(std::unique_ptr<XmlNode> tree) {
    // Cleared before anything else, as the model is about to stop standing for the loaded file. If
    // a parse below throws, the flag stays false although the old model remains, and
    // IsFileAsLoaded then simply answers false.
    loaded_file_hash_valid_ = false;
    std::shared_ptr<const XmlDataLoggerAttribute> logger_attribute;
    std::shared_ptr<const XmlDataGeneral> general;
    std::shared_ptr<const XmlDataDeviceList> device_list;
    std::shared_ptr<const XmlDataContactList> contact_list;
    std::shared_ptr<const XmlDataChannelList> channel_list;
    std::shared_ptr<const XmlDataAlert> alert;

    // Parsing fills locals only, so an exception leaves the installed model untouched. A section
    // absent from the tree leaves its local null, which removes the previous model's part instead
    // of carrying it over. With a null tree everything stays null, and that is how Clear empties
    // the instance.
    if (tree) {
        // These values sit on the root element itself, so they are parsed from the tree and not
        // from one of its children.
        logger_attribute = XmlDataLoggerAttribute::Parse(tree.get());
        // A repeated section: the later one is the model's.
        for (const auto& child : *tree->children_) {
            if (!child) continue;
            const std::string& name = child->name_;
            if (name == kXmlGeneral) {
                general = XmlDataGeneral::Parse(child.get());
            } else if (name == kXmlDeviceList) {
                device_list = XmlDataDeviceList::Parse(child.get());
            } else if (name == kXmlContactList) {
                contact_list = XmlDataContactList::Parse(child.get());
            } else if (name == kXmlChannelList) {
                channel_list = XmlDataChannelList::Parse(child.get());
            } else if (name == kXmlAlert) {
                alert = XmlDataAlert::Parse(child.get());
            }
        }
    }

    // From here on the tree is const and shared with readers. Changes to it belong before this
    // call, the way Load refreshes the attributes first.
    std::shared_ptr<const XmlNode> new_tree(std::move(tree));
    // The previous parts are released after the lock, by these locals.
    {
        // Tree and parts change under one lock, so a reader that copies several members under a
        // single lock gets them from the same model.
        std::lock_guard<std::mutex> lock(model_mutex_);
        tree_.swap(new_tree);
        logger_attribute_.swap(logger_attribute);
        general_.swap(general);
        device_list_.swap(device_list);
        contact_list_.swap(contact_list);
        channel_list_.swap(channel_list);
        alert_.swap(alert);
    }
}

void SystemSettingXmlManager::Clear() {
    BuildModel(nullptr);
}

bool SystemSettingXmlManager::RefreshLoggerAttributes(XmlNode* root, bool changed) {
    if (root == nullptr) return false;

    // A failed lookup leaves the attribute alone: it never erases what the
    // file knew.
    const std::string serial = DeviceUtility::GetBoardSerial();
    // An empty serial short-circuits the test, so SetAttribute is not reached and the stored value
    // survives.
    if (!serial.empty() && UpdateAttribute(root, kXmlLoggerSerial, serial)) changed = true;

    std::map<std::string, std::string> versions;
    // 0 means the lookup succeeded. Each update has its own if because joining them as "changed ||
    // UpdateAttribute(...)" would skip the later updates once one had reported a change.
    if (PackageVersionUtil::GetPackageVersions(versions) == 0) {
        if (UpdateAttribute(root, kXmlLoggerAppversion, JoinVersions(versions, kPackageLogger, kPackageCommunication))) {
            changed = true;
        }
        if (UpdateAttribute(root, kXmlLoggerVersion, JoinVersions(versions, kPackageRs485, kPackageContactInput))) {
            changed = true;
        }
    }

    // The timestamp is set last and is not compared itself, because the current time would differ
    // on each run and force a save. With changed passed in as true it is stamped even if serial
    // and versions already match, and the answer is true as well.
    if (changed) root->SetAttribute(kXmlLoggerTimestamp, TimeStamp::Now()->ToUtcString());
    return changed;
}

// ---------------------------------------------------------------- saving

bool SystemSettingXmlManager::Save() {
    // The shared pointer keeps this tree alive through the write, even if another thread installs
    // a new model meanwhile. Without a tree the function leaves before Backup, so the existing
    // backup is not overwritten.
    const std::shared_ptr<const XmlNode> tree = GetTree();
    if (!tree) return false;

    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    // Has to run before Write, or the backup would hold the new version. Its answer is not used:
    // false is normal on a first save, when there is no file to copy yet.
    Backup();
    // Cleared before the write because the file is about to change; it stays cleared if the write
    // fails.
    loaded_file_hash_valid_ = false;
    return tree->Write(FileUtil::GetSystemSettingXmlPath());
}

bool SystemSettingXmlManager::IsFileAsLoaded() const {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    // False covers both a changed file and one that cannot be judged, such as after a save or a
    // read error. Callers may only rely on true.
    if (!loaded_file_hash_valid_) return false;
    std::string text;
    std::string failure;
    if (AtomicFile::ReadLimited(FileUtil::GetSystemSettingXmlPath(), XmlNode::kMaxFileSize, &text, &failure) !=
        AtomicFile::ReadResult::kOk) {
        return false;
    }
    return std::hash<std::string>()(text) == loaded_file_hash_;
}

bool SystemSettingXmlManager::Backup() {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    const std::string source = FileUtil::GetSystemSettingXmlPath();
    // Nothing saved yet: there is no previous version to keep.
    if (!FileUtil::Exists(source)) return false;
    // Only one generation is kept: each backup replaces the one before it.
    return SafeCopy(source, FileUtil::GetSystemSettingBackupXmlPath());
}

bool SystemSettingXmlManager::RestoreBackup() {
    std::lock_guard<std::recursive_mutex> file_lock(file_mutex_);
    const std::string source = FileUtil::GetSystemSettingBackupXmlPath();
    const std::string destination = FileUtil::GetSystemSettingXmlPath();
    // Here a missing source is logged as an error, whereas Backup treats it as a normal first run.
    if (!FileUtil::Exists(source)) {
        LoggerLog::Error(kTag, "copy src file not exist. src:[" + source + "] dest[" + destination + "]");
        return false;
    }
    // Only the file changes. The model in memory stays as it is until a new Load or BuildModel.
    return SafeCopy(source, destination);
}

bool SystemSettingXmlManager::SafeCopy(const std::string& source, const std::string& destination) {
    // Takes no lock; Backup and RestoreBackup hold file_mutex_ around the call.
    std::string bytes;
    std::string failure;
    if (AtomicFile::ReadAll(source, &bytes, &failure)) {
        // The copy keeps the source's permissions.
        struct stat st {};
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky: 0100644 & 07777 is 0644. If stat fails, 0644 is used.
        const int mode = ::stat(source.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : 0644;
        AtomicFile::Replace(destination, bytes, mode, &failure);
    }
    // Success is judged by failure still being empty, so both AtomicFile calls have to fill it
    // when they fail. The single test then serves the read and the replacement alike.
    if (!failure.empty()) {
        SystemFaultReport::Report(SystemFault::kFileOperation);
        LoggerLog::Error(kTag, "copy file fail. file:[" + source + "] dest[" + destination + "]err[" + failure + "]");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- setters

void SystemSettingXmlManager::SetTree(std::shared_ptr<const XmlNode> tree) {
    // The swap moves the old value into the by-value parameter, which is destroyed after the
    // lock_guard, so a large tree is not freed while readers wait. The setters below work the same
    // way.
    std::lock_guard<std::mutex> lock(model_mutex_);
    tree_.swap(tree);
}

void SystemSettingXmlManager::SetLoggerAttribute(std::shared_ptr<const XmlDataLoggerAttribute> logger_attribute) {
    std::lock_guard<std::mutex> lock(model_mutex_);
    // Replaces the typed part alone; tree_ is unchanged, and since Save writes tree_, a part set
    // this way does not reach the file.
    logger_attribute_.swap(logger_attribute);
}

void SystemSettingXmlManager::SetGeneral(std::shared_ptr<const XmlDataGeneral> general) {
    std::lock_guard<std::mutex> lock(model_mutex_);
    general_.swap(general);
}

void SystemSettingXmlManager::SetDeviceList(std::shared_ptr<const XmlDataDeviceList> device_list) {
    std::lock_guard<std::mutex> lock(model_mutex_);
    device_list_.swap(device_list);
}

void SystemSettingXmlManager::SetContactList(std::shared_ptr<const XmlDataContactList> contact_list) {
    std::lock_guard<std::mutex> lock(model_mutex_);
    contact_list_.swap(contact_list);
}

void SystemSettingXmlManager::SetChannelList(std::shared_ptr<const XmlDataChannelList> channel_list) {
    std::lock_guard<std::mutex> lock(model_mutex_);
    channel_list_.swap(channel_list);
}

void SystemSettingXmlManager::SetAlert(std::shared_ptr<const XmlDataAlert> alert) {
    std::lock_guard<std::mutex> lock(model_mutex_);
    alert_.swap(alert);
}

// ---------------------------------------------------------------- state questions

int SystemSettingXmlManager::GetSettingCompletionState() const {
    std::shared_ptr<const XmlDataChannelList> channel_list;
    std::shared_ptr<const XmlDataGeneral> general;
    std::shared_ptr<const XmlDataLoggerAttribute> logger_attribute;
    {
        // One lock for the three copies, so the checks below judge a single model even if a reload
        // happens in between. Three separate getter calls could mix two models.
        std::lock_guard<std::mutex> lock(model_mutex_);
        channel_list = channel_list_;
        general = general_;
        logger_attribute = logger_attribute_;
    }
    // The first unmet step decides, so the order matters: without an address the answer is 1 even
    // if cloud cooperation is on and the ids are present. With an address and cooperation but no
    // ids it is 3.
    if (!channel_list || !channel_list->HasAnyAddress()) return kStateNoAddress;
    if (!general || !general->IsCloudCooperationEnabled()) return kStateNoCloudCooperation;
    if (!logger_attribute || !logger_attribute->HasLoggerIdAndPlantId()) return kStateNotRegistered;
    return kStateComplete;
}

bool SystemSettingXmlManager::IsCloudConnectionState() const {
    std::shared_ptr<const XmlDataGeneral> general;
    std::shared_ptr<const XmlDataLoggerAttribute> logger_attribute;
    {
        std::lock_guard<std::mutex> lock(model_mutex_);
        general = general_;
        logger_attribute = logger_attribute_;
    }
    // Judges the settings only, not a live connection. Addresses are not looked at, so this can be
    // true while GetSettingCompletionState still answers kStateNoAddress.
    return general && logger_attribute && general->IsCloudCooperationEnabled() &&
           logger_attribute->HasLoggerIdAndPlantId();
}

bool SystemSettingXmlManager::IsCloudRegistrationNeeded() const {
    std::shared_ptr<const XmlDataGeneral> general;
    std::shared_ptr<const XmlDataLoggerAttribute> logger_attribute;
    {
        std::lock_guard<std::mutex> lock(model_mutex_);
        general = general_;
        logger_attribute = logger_attribute_;
    }
    // Not the plain opposite of IsCloudConnectionState: with cooperation switched off both answer
    // false. A missing logger attribute part counts as not registered.
    if (!general || !general->IsCloudCooperationEnabled()) return false;
    return !logger_attribute || !logger_attribute->HasLoggerIdAndPlantId();
}

// ---------------------------------------------------------------- parts

std::shared_ptr<const XmlNode> SystemSettingXmlManager::GetTree() const {
    // The returned copy shares ownership, so it stays valid after a reload but then shows the
    // older settings. Fetch a part again to see new values.
    std::lock_guard<std::mutex> lock(model_mutex_);
    return tree_;
}

std::shared_ptr<const XmlDataLoggerAttribute> SystemSettingXmlManager::GetLoggerAttribute() const {
    std::lock_guard<std::mutex> lock(model_mutex_);
    return logger_attribute_;
}

std::shared_ptr<const XmlDataGeneral> SystemSettingXmlManager::GetGeneral() const {
    std::lock_guard<std::mutex> lock(model_mutex_);
    return general_;
}

std::shared_ptr<const XmlDataDeviceList> SystemSettingXmlManager::GetDeviceList() const {
    std::lock_guard<std::mutex> lock(model_mutex_);
    return device_list_;
}

std::shared_ptr<const XmlDataContactList> SystemSettingXmlManager::GetContactList() const {
    std::lock_guard<std::mutex> lock(model_mutex_);
    return contact_list_;
}

std::shared_ptr<const XmlDataChannelList> SystemSettingXmlManager::GetChannelList() const {
    std::lock_guard<std::mutex> lock(model_mutex_);
    return channel_list_;
}

std::shared_ptr<const XmlDataAlert> SystemSettingXmlManager::GetAlert() const {
    std::lock_guard<std::mutex> lock(model_mutex_);
    return alert_;
}

// ---------------------------------------------------------------- values

std::int32_t SystemSettingXmlManager::GetSummaryPeriod() const {
    const std::shared_ptr<const XmlDataGeneral> general = GetGeneral();
    if (!general) return kDefaultSummaryPeriod;
    const std::shared_ptr<const XmlDataGeneralSystem> system = general->GetSystem();
    // Zero and negative codes are treated like a missing setting, so callers receive a code of at
    // least 1.
    if (!system || system->GetSummaryPeriod() <= 0) return kDefaultSummaryPeriod;
    return system->GetSummaryPeriod();
}

std::int32_t SystemSettingXmlManager::GetSummaryPeriodMinutes() const {
    // The codes are not minutes. An unset period becomes code 2, which has no case of its own and
    // falls to the default of 5 minutes.
    switch (GetSummaryPeriod()) {
        case 1: return 1;
        case 3: return 10;
        case 4: return 30;
        case 5: return 60;
        default: return 5;
    }
}

std::string SystemSettingXmlManager::GetLoggerSerial() const {
    const std::shared_ptr<const XmlDataLoggerAttribute> attribute = GetLoggerAttribute();
    // An empty answer can mean that no model is loaded or that the value itself is empty; the
    // caller cannot tell these apart.
    return attribute ? attribute->GetSerial() : std::string();
}

std::string SystemSettingXmlManager::GetLoggerId() const {
    const std::shared_ptr<const XmlDataLoggerAttribute> attribute = GetLoggerAttribute();
    return attribute ? attribute->GetLoggerId() : std::string();
}

std::string SystemSettingXmlManager::GetPlantId() const {
    const std::shared_ptr<const XmlDataLoggerAttribute> attribute = GetLoggerAttribute();
    return attribute ? attribute->GetPlantId() : std::string();
}

std::string SystemSettingXmlManager::GetTimezone() const {
    const std::shared_ptr<const XmlDataGeneral> general = GetGeneral();
    if (!general) return std::string();
    // The value sits two levels down, and either level may be absent.
    const std::shared_ptr<const XmlDataGeneralSystem> system = general->GetSystem();
    return system ? system->GetTimezone() : std::string();
}

std::string SystemSettingXmlManager::GetOutputControlPlantId() const {
    const std::shared_ptr<const XmlDataGeneral> general = GetGeneral();
    return general ? general->GetOutputControlPlantId() : std::string();
}

std::string SystemSettingXmlManager::GetFacilityCertifiedCapacity() const {
    const std::shared_ptr<const XmlDataGeneral> general = GetGeneral();
    return general ? general->GetFacilityCertifiedCapacity() : std::string();
}

std::string SystemSettingXmlManager::GetLoggerIp() const {
    const std::shared_ptr<const XmlDataGeneral> general = GetGeneral();
    return general ? general->GetLoggerIp() : std::string();
}

std::string SystemSettingXmlManager::GetOutputControlStandAlone() const {
    const std::shared_ptr<const XmlDataGeneral> general = GetGeneral();
    if (!general) return std::string();
    return general->IsOutputControlStandAlone() ? "1" : "0";
}

std::string SystemSettingXmlManager::GetElectricitySalesType() const {
    const std::shared_ptr<const XmlDataGeneral> general = GetGeneral();
    if (!general) return std::string();
    return general->IsElectricitySalesType() ? "1" : "0";
}

// ---------------------------------------------------------------- devices

std::shared_ptr<const XmlDataDeviceInfo> SystemSettingXmlManager::GetXmlDataDeviceInfo(const std::string& key) const {
    const std::shared_ptr<const XmlDataDeviceList> device_list = GetDeviceList();
    // The key is handed on unchanged, without the digit parsing that GetXmlDeviceInfoByKey
    // applies.
    return device_list ? device_list->GetDeviceInfo(key) : nullptr;
}

void SystemSettingXmlManager::GetXmlDeviceInfoList(DeviceInfoList& list) const {
    // The local copy keeps the channel list alive through the loops, so a reload meanwhile cannot
    // pull it away.
    const std::shared_ptr<const XmlDataChannelList> channel_list = GetChannelList();
    if (!channel_list) return;
    for (const auto& channel : channel_list->GetChannels()) {
        if (!channel) continue;
        for (const auto& address : channel->GetAddressList()) {
            if (!address) continue;
            // Each entry is a new object, so changing it does not touch the model. Repeated
            // channel and address numbers are all listed, whereas GetXmlDeviceInfo returns only
            // the first match.
            list.push_back(std::make_shared<XmlDeviceInfo>(address->GetDeviceName(), channel->GetNo(),
                                                           address->GetNo(), address->GetType()));
        }
    }
}

std::shared_ptr<XmlDeviceInfo> SystemSettingXmlManager::GetXmlDeviceInfoByKey(const std::string& key) const {
    if (key.size() < 2) return nullptr;
    // "0203" splits into "02" and "03" and looks up channel 2, address 3. "02" alone looks up
    // address 0, "021" address 1, and characters after the fourth are ignored.
    const std::int32_t channel_no = LeadingNumber(key.substr(0, 2));
    const std::int32_t address_no = LeadingNumber(key.size() > 2 ? key.substr(2, 2) : std::string());
    return GetXmlDeviceInfo(channel_no, address_no);
}

std::shared_ptr<XmlDeviceInfo> SystemSettingXmlManager::GetXmlDeviceInfo(std::int32_t channel_no,
                                                                         std::int32_t address_no) const {
    const std::shared_ptr<const XmlDataChannelList> channel_list = GetChannelList();
    if (!channel_list) return nullptr;
    // A channel number may occur twice: a later channel may hold the address.
    for (const auto& channel : channel_list->GetChannels()) {
        if (!channel || channel->GetNo() != channel_no) continue;
        for (const auto& address : channel->GetAddressList()) {
            // The first match in document order wins, and the result is a new object on each call,
            // so two results for the same device do not compare equal as pointers.
            if (address && address->GetNo() == address_no) {
                return std::make_shared<XmlDeviceInfo>(address->GetDeviceName(), channel->GetNo(), address->GetNo(),
                                                       address->GetType());
            }
        }
    }
    // Null covers both an unknown channel and a known channel without that address.
    return nullptr;
}

}  // namespace orvf
