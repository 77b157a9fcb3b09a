/*
 * Reads the settings file into a map from element name to text, plus the list of quantities, and
 * decides whether the CSV interface may run. Load, called by the constructor, puts in defaults,
 * lays the file's elements over them and ends with Validate, whose checks settle the final Enabled
 * value. The getters convert the stored text on each call and fall back when it does not parse.
 * The getters change no member, which is what allows them to run without a lock.
 */
#include "upload/ZelSettingXmlManager.h"

#include <vector>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>

#include "foundation/AtomicFile.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/SystemFaultReport.h"
#include "foundation/XmlNode.h"
#include "upload/XmlDataLogItem.h"

namespace orvf {

namespace {

const std::string kTag = "ZSettingXMgr";
const std::string kFilePrefix = "ZelSetting.xml ";
const std::string kRoot = "zelSetting";
const std::string kEnabled = "Enabled";
const std::string kLoggingDirectory = "loggingDirectory";
const std::string kMaxNumberOfLog = "maxNumberOfLog";
constexpr std::int32_t kMaxNumberOfLogDefault = 1000;
constexpr std::int32_t kMaxNumberOfLogMin = 10;
constexpr std::int32_t kMaxNumberOfLogMax = 10000;

// Mount points of memory file systems, tested in this order as text prefixes.
const char* const kMemoryFolders[] = {"/dev/shm", "/run", "/run/lock", "/sys/fs/cgroup", "/mnt/system"};

// The path with its "." and ".." steps resolved (".." at the top stays at
// "/"); a path without such steps comes back unchanged.
std::string ResolveDotSteps(const std::string& path) {
    const std::vector<std::string> steps = StringUtil::Split(path, '/');
    bool has_dot_step = false;
    for (const std::string& step : steps) has_dot_step = has_dot_step || step == "." || step == "..";
    if (!has_dot_step) return path;
    std::vector<std::string> kept;
    // Each ".." drops the last step kept: "/dev/shm/../../etc" keeps dev and shm, loses both, and
    // comes out as "/etc", which IsMemoryFolder then refuses.
    for (const std::string& step : steps) {
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(step);
    }
    std::string resolved;
    for (const std::string& step : kept) resolved += "/" + step;
    return resolved.empty() ? "/" : resolved;
}

bool IsMemoryFolder(const std::string& path) {
    // Expects a path with its dot steps already resolved; otherwise "/run/../etc" would pass on
    // its first four characters.
    for (const char* folder : kMemoryFolders) {
        if (StringUtil::StartsWith(path, folder)) return true;
    }
    return false;
}

}  // namespace

ZelSettingXmlManager::ZelSettingXmlManager() { Load(); }

ZelSettingXmlManager::~ZelSettingXmlManager() = default;

ZelSettingXmlManager* ZelSettingXmlManager::GetInstance() { return Singleton<ZelSettingXmlManager>::Get(); }

void ZelSettingXmlManager::ResetInstanceForTest() { Singleton<ZelSettingXmlManager>::Reset(); }

void ZelSettingXmlManager::Load() {
    // Defaults go in first, so the early returns below leave a complete set that is switched off,
    // and an element missing from the file keeps its default.
    settings_[kEnabled] = "0";
    settings_[kLoggingDirectory] = "/mnt/system/zel";
    settings_[kMaxNumberOfLog] = std::to_string(kMaxNumberOfLogDefault);

    const std::string path = FileUtil::GetZelSettingXmlPath();
    if (!FileUtil::Exists(path)) {
        LoggerLog::Info(kTag, "ZelSetting.xml file not exist. ZEL IF OFF");
        return;
    }
    if (!FileUtil::CanRead(path)) {
        LoggerLog::Info(kTag, "ZelSetting.xml file not read permission. ZEL IF OFF");
        return;
    }
    std::string failure;
    try {
        std::string text;
        // A file from outside is measured before it is parsed.
        const AtomicFile::ReadResult read = AtomicFile::ReadLimited(path, XmlNode::kMaxFileSize, &text, &failure);
        // Read failures are thrown so that they end in the same fault report as parse errors.
        if (read == AtomicFile::ReadResult::kTooLarge) throw Poco::DataFormatException("file too large", path + " " + failure);
        if (read != AtomicFile::ReadResult::kOk) throw Poco::OpenFileException(path, failure);
        Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocument(text.data(), text.size(), "UTF-8");
        Poco::XML::Element* root = document->documentElement();
        if (root == nullptr || root->nodeName() != kRoot) {
            LoggerLog::Info(kTag, "ZelSetting.xml tag zelSetting not exist. ZEL IF OFF");
            return;
        }
        const XmlNode tree(nullptr, root);
        // Held locally until all children are read, so an exception midway leaves log_item_ null.
        // If logItem occurs more than once, the last one counts.
        std::unique_ptr<XmlDataLogItem> log_item;
        for (const auto& child : *tree.children_) {
            if (!child) continue;
            if (child->name_ == kCsvLogItem) {
                log_item = XmlDataLogItem::Create(*child);
                continue;
            }
            settings_[child->name_] = child->value_;
            LoggerLog::Verbose(kTag, kFilePrefix + child->name_ + "[" + child->value_ + "]");
        }
        log_item_ = std::move(log_item);
        // Must follow the move above, because Validate looks at log_item_.
        Validate();
        return;
    } catch (const Poco::Exception& e) {
        // Poco::Exception derives from std::exception, so its handler has to come first for the
        // fuller displayText to be used.
        failure = e.displayText();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Elements read before the failure stay in the map, perhaps with an Enabled from the file, so
    // it is forced back to 0. Unlike a missing file, a failed read is also reported as a system
    // fault.
    settings_[kEnabled] = "0";
    SystemFaultReport::Report(SystemFault::kFileOperation);
    LoggerLog::Error(kTag, "ZelSetting.xml read failed. ZEL IF OFF. [" + failure + "]");
}

void ZelSettingXmlManager::Validate() {
    // An element named Enabled in the file lands under this same key. Resetting it means that only
    // the checks below can switch the interface on.
    settings_[kEnabled] = "0";
    const std::string directory = ResolveDotSteps(GetSetting(kLoggingDirectory));
    // Stored back so that GetLoggingDirectory answers the very path that was checked, not the raw
    // text.
    settings_[kLoggingDirectory] = directory;
    if (!IsMemoryFolder(directory)) {
        LoggerLog::Info(kTag, kFilePrefix + kLoggingDirectory + " not tmpfs. ZEL IF OFF");
    } else if (GetSetting(kMaxNumberOfLog).empty()) {
        // Reached when the element is present but empty, since a missing one keeps its default of
        // 1000. Text that is no number passes here and is handled by GetMaxNumberOfLog.
        LoggerLog::Info(kTag, kFilePrefix + kMaxNumberOfLog + " empty. ZEL IF OFF");
    } else if (!log_item_) {
        LoggerLog::Info(kTag, kFilePrefix + kCsvLogItem + " empty. ZEL IF OFF");
    } else if (!log_item_->GetItems().empty()) {
        settings_[kEnabled] = "1";
        LoggerLog::Info(kTag, kFilePrefix + "Read complete. ZEL IF ON");
    } else {
        LoggerLog::Info(kTag, kFilePrefix + kCsvItemNo + " empty. ZEL IF OFF");
    }
}

std::string ZelSettingXmlManager::GetSetting(const std::string& name) const {
    const auto it = settings_.find(name);
    // An unknown name and an empty value look the same to the caller.
    return it == settings_.end() ? std::string() : it->second;
}

bool ZelSettingXmlManager::IsEnabled() const {
    std::int32_t error = 0;
    const std::int32_t enabled = StringUtil::ToIntWithBase(GetSetting(kEnabled), &error, 10);
    return error == 0 && enabled == 1;
}

std::string ZelSettingXmlManager::GetLoggingDirectory() const { return GetSetting(kLoggingDirectory); }

std::int32_t ZelSettingXmlManager::GetMaxNumberOfLog() const {
    const std::string text = GetSetting(kMaxNumberOfLog);
    if (text.empty()) return kMaxNumberOfLogDefault;
    std::int32_t error = 0;
    const std::int32_t value = StringUtil::ToIntWithBase(text, &error, 10);
    if (error != 0) return kMaxNumberOfLogDefault;
    // Both limits are accepted: 10 and 10000 pass, while 9 and 10001 give 1000. Validate does not
    // check the range, so an out-of-range value leaves the interface on with the default.
    if (value < kMaxNumberOfLogMin || value > kMaxNumberOfLogMax) {
        LoggerLog::Warning(kTag, kMaxNumberOfLog + " value is out of range set " +
                                     std::to_string(kMaxNumberOfLogDefault) + ", " + text);
        return kMaxNumberOfLogDefault;
    }
    return value;
}

// The manager keeps ownership, so the pointer must not be deleted or used after the instance is
// gone.
const XmlDataLogItem* ZelSettingXmlManager::GetLogItem() const { return log_item_.get(); }

}  // namespace orvf
