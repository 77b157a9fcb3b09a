/*
 * Keeps what is needed to go back while the plant settings are replaced. The constructor records
 * the completion state and time zone in force, and Save takes a copy of the settings file and its
 * backup before writing. Save undoes its own failure from that copy, while a changed time zone
 * goes back only when RestoreTimezone is called.
 */
#include "command/SystemSettingReplacement.h"

#include <Poco/DOM/Element.h>

#include "foundation/AtomicFile.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeUtil.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"

namespace orvf {

namespace {

const char kLogger[] = "logger";

}  // namespace

// Must be constructed before the new settings are loaded into the shared manager; otherwise the
// new values would be recorded as the previous ones.
SystemSettingReplacement::SystemSettingReplacement(const std::string& tag) : tag_(tag) {
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    previous_state_ = settings->GetSettingCompletionState();
    previous_zone_ = settings->GetTimezone();
}

SystemSettingReplacement::~SystemSettingReplacement() = default;

bool SystemSettingReplacement::WasIncomplete() const {
    return previous_state_ != SystemSettingXmlManager::kStateComplete;
}

Poco::XML::Element* SystemSettingReplacement::FindLogger(Poco::XML::Element* request_data) {
    return request_data == nullptr ? nullptr : request_data->getChildElement(kLogger);
}

std::unique_ptr<SystemSettingXmlManager> SystemSettingReplacement::CheckLoad(std::unique_ptr<XmlNode> tree) {
    // The server addresses are checked on the tree itself, before it is moved into the manager.
    if (!tree || !SystemSettingXmlManager::HasValidServerUrls(*tree)) return nullptr;
    // A separate manager takes the tree, so a failed check leaves the shared one with the settings
    // in force.
    auto manager = std::make_unique<SystemSettingXmlManager>();
    if (!manager->LoadFromXmlNode(std::move(tree))) return nullptr;
    return manager;
}

void SystemSettingReplacement::ChangeTimezone(const std::string& zone) {
    // An unchanged zone leaves the flag below unset, so a later restore has nothing to do.
    if (zone == previous_zone_) return;
    // The name goes to timedatectl: only a zone this box has is passed on.
    if (!TimeUtil::IsKnownTimezone(zone) || !TimeUtil::SetTimezone(zone)) {
        LoggerLog::Warning(tag_, "Chg time zone fail. [" + LogSafeText::Escape(previous_zone_) + "] to [" +
                                     LogSafeText::Escape(zone) + "]");
        return;
    }
    zone_changed_ = true;
}

void SystemSettingReplacement::RestoreTimezone() {
    if (!zone_changed_) return;
    // Cleared before the attempt, so a failed restore is logged once and not tried again by a
    // second call.
    zone_changed_ = false;
    if (!TimeUtil::IsKnownTimezone(previous_zone_) || !TimeUtil::SetTimezone(previous_zone_)) {
        LoggerLog::Warning(tag_, "Restore time zone fail. [" + LogSafeText::Escape(previous_zone_) + "]");
    }
}

bool SystemSettingReplacement::Save(SystemSettingXmlManager& manager, std::uint64_t minimum_size) {
    // Has to come before the write, since RestoreSnapshot can bring back only what was read here.
    TakeSnapshot();
    bool saved = manager.Save();
    if (saved && minimum_size > 0) {
        // A save that reports success still fails if the file is too short: with a minimum of 5000
        // bytes, a file of 4200 is rolled back. A minimum of 0 skips this check.
        saved = FileUtil::GetFileSize(FileUtil::GetSystemSettingXmlPath()) >= minimum_size;
    }
    // Whatever part of the save went through (the backup alone, or a file
    // cut short) goes back, so the daemon's files stay those it runs on.
    if (!saved) RestoreSnapshot();
    return saved;
}

void SystemSettingReplacement::TakeSnapshot() {
    settings_ = Read(FileUtil::GetSystemSettingXmlPath());
    backup_ = Read(FileUtil::GetSystemSettingBackupXmlPath());
}

void SystemSettingReplacement::RestoreSnapshot() {
    PutBack(FileUtil::GetSystemSettingXmlPath(), settings_);
    PutBack(FileUtil::GetSystemSettingBackupXmlPath(), backup_);
}

SystemSettingReplacement::FileState SystemSettingReplacement::Read(const std::string& path) {
    FileState state;
    std::string failure;
    state.exists = FileUtil::Exists(path);
    // A file that doesn't exist counts as known, as its absence can be restored; only a file that
    // exists but can't be read is unknown.
    state.known = !state.exists || AtomicFile::ReadAll(path, &state.bytes, &failure);
    return state;
}

void SystemSettingReplacement::PutBack(const std::string& path, const FileState& state) {
    // Without known former content there is nothing to put back, so the file is left as it is.
    if (!state.known) return;
    const FileState now = Read(path);
    // A file that already matches the snapshot isn't written again.
    if (now.known && now.exists == state.exists && now.bytes == state.bytes) return;
    std::string failure;
    if (!state.exists) {
        // The file didn't exist before the save, so going back means removing the one the save
        // created.
        FileUtil::RemoveFile(path, false);
    } else if (AtomicFile::Replace(path, state.bytes, -1, &failure) != AtomicFile::Result::kOk) {
        LoggerLog::Error(tag_, "Restore file fail. file:[" + path + "] [" + failure + "]");
    }
}

}  // namespace orvf
