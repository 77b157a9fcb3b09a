#include "settings/LoggerSettingXmlManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LoggerLog.h"
#include "foundation/Singleton.h"
#include "foundation/StringUtil.h"
#include "foundation/TextCleaner.h"
#include "foundation/SystemFaultReport.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "LSettingXMgr";
const std::string kRootName = "LoggerSetting";
const int kFileMode = 0600;

struct KeyDefault {
    const char* key;
    const char* value;
};

// Every key that has a default. DeviceSerialPrefix has none: it stays absent
// until a file or a set adds it.
const KeyDefault kDefaults[] = {
    // Log files.
    {"LogLevel", "1"},
    {"EnableInfoLog", "1"},
    {"EnableLogBufferedIO", "1"},
    {"LoggerLogMaxFileSize", "500KB"},
    {"LoggerLogMaxRollIndex", "12"},
    {"LoggerLogMaxBufferedSize", "4096"},
    {"InfoLogMaxFileSize", "500KB"},
    {"InfoLogMaxRollIndex", "12"},
    {"EnableRawDataLog", "0"},
    {"RawDataLogMaxFileSize", "500KB"},
    {"RawDataLogMaxRollIndex", "12"},
    {"ErrorRateLogMaxFileSize", "500KB"},
    {"ErrorRateLogMaxRollIndex", "12"},
    {"OutputScheduleLogMaxFileSize", "500KB"},
    {"OutputScheduleLogMaxRollIndex", "12"},
    {"OutputScheduleLogMaxBufferedSize", "4096"},
    {"OutputScheduleEnableLogBufferedIO", "1"},
    {"LoggerComLogMaxFileSize", "500KB"},
    {"LoggerComLogMaxRollIndex", "12"},
    // Storage and retention.
    {"SdcardPath", "/media/sdcard"},
    {"SummaryDBWriteInterval", "5"},
    {"OutputControlHistoryRetensionCycle", "365"},
    {"OvgrRprHistoryRetensionCycle", "365"},
    {"OutputControlScheduleRetensionCycle", "90"},
    {"SummaryDataRetentionCycle", "90"},
    {"SutatusLogRetentionCycle", "90"},
    // Watchdog, start-up files, scripts and sockets.
    {"OrvalenWatchdogFilePath", "/mnt/system/check/orvl"},
    {"WatchdogFileUpdateInterval", "30"},
    {"OrvalenComWatchdogFilePath", "/mnt/system/check/orvc"},
    {"FirstLoadSystemSettingXmlPath", "/media/sdcard/marulahome/LoadSetting/SystemSetting.xml"},
    {"LoggerBootStatusFilePath", "/var/tmp/logger_reboot"},
    {"IsUpdateFailedFilePath", "/var/tmp/update_failed"},
    {"LoggerDefaultTime", "20200101000000"},
    {"PostCloudCooperationScriptPath", "/usr/local/talscripts/device_linkage.sh"},
    {"PackageListFilePath", "/var/tmp/package_list"},
    {"ComSocketPath", "/mnt/system/orvcom/orvalen.com"},
    // Empty: the daemon's own effective user (root is always allowed).
    {"ComSocketPeerUser", ""},
    {"LoggerSocketPath", "/mnt/system/orvlogger/orvalen.logger"},
    {"OutputControlSocketPath", "/mnt/system/pvoctrl/orvalen.octrl"},
    {"BoardSocketPath", ""},
    // Empty: the daemon's own effective user (root is always allowed).
    {"OutputControlSocketPeerUser", ""},
    // File transfer. The server and account are placeholders that every
    // installation overrides with its plant network's values.
    {"SFTPServerURL", "sftp.local"},
    {"SFTPUserName", "orvlogger"},
    {"SFTPPass", "wyxq"},
    {"SFTPOperationScriptPath", "/usr/local/etc/orvfscript/sftp_operation.sh"},
    {"FirstUpdateSFTPDeviceXmlPath", "/firstdevicexml"},
    // Cloud server and upload.
    {"AfterSummaryCloudSendInterval", "120"},
    {"UnsentDataMaxCount", "5000"},
    {"SyncDeviceSettingXmlWaitTime", "30"},
    {"SummaryCloudSendSummaryCount", "2"},
    {"SummaryCloudSendInterval", "10"},
    {"ApiRetryCount", "3"},
    {"ApiRetryInterval", "100"},
    {"CloudAccessTimeout", "20"},
    {"MWChannelCloseTimeout", "20000"},
    {"DisableTimeoutError", "0"},
    // Device definitions.
    {"DeviceDefinitionVariableMax", "10000"},
    // Contact inputs.
    {"OVGRInputContactNumber", "2"},
    {"RPRInputContactNumber", "3"},
    {"UPRInputContactNumber", "4"},
    // Self-consumption control.
    {"SelfConsumptionAnalogPcsReleaseTime", "60"},
    {"SelfConsumptionAnalogMonitoringSendProhibitedTime", "200"},
    {"SelfConsumptionAnalogDeadRatio", "0.0"},
    {"SelfConsumptionAnalogUpRatio", "5"},
    {"SelfConsumptionAnalogIntervalRatio", "2.0"},
    {"SelfConsumptionPcsRateResetInterval", "60"},
    {"SelfConsumptionAnalogLogOutputCycle", "5000"},
    {"SendUseThresholdInterval", "5"},
    // Output control.
    {"OutputControlRaiseRate", "3"},
    {"OutputControlLoweringRate", "3"},
    {"OutputControlTestMode", "0"},
    {"OutputControlScheduleCloudSend", "0"},
    {"OutputControlIntervalCount", "5"},
    {"OutputControlCommunicationErrorCount", "3"},
    // Purchase meters of both controls.
    {"PurchaseMeterFrozenCount", "5"},
    {"PurchaseMeterFrozenRateChange", "5"},
    // Local HTTP server: every address, clients of the box's own networks
    // only, no further host names, bodies of at most 8 MiB. Read from the
    // file only (see IsFileOnlyKey).
    {"LocalHttpServerBindAddress", "0.0.0.0"},
    {"LocalHttpServerAllowedNetworks",
     "127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16,::1/128,fc00::/7,fe80::/10"},
    {"LocalHttpServerNames", ""},
    {"LocalHttpServerMaxBodySize", "8388608"},
};

// Keys that only the file sets: they decide who may reach the HTTP server,
// so nothing that arrives over it may change them. LocalHttpServerTestPort
// has no default: tests put it into their file to run on a port of their own.
const char* const kFileOnlyKeys[] = {
    "LocalHttpServerBindAddress", "LocalHttpServerAllowedNetworks", "LocalHttpServerNames",
    "LocalHttpServerMaxBodySize", "LocalHttpServerTestPort",
};

const std::int32_t kMinHttpBodySize = 1024;
const std::int32_t kMaxHttpBodySize = 64 * 1024 * 1024;
const std::int32_t kDefaultHttpBodySize = 8 * 1024 * 1024;

enum class RuleKind {
    kInteger,   // StringUtil::ToInt, as the getters read it
    kFraction,  // StringUtil::ToDouble, rounded to 1/scale as the getter does
    kSize,      // a number of bytes with an optional unit (500KB), as the logs read it
};

// When a value is checked against its rule.
enum RuleUse : unsigned {
    kAtLoad = 1,     // when the file is read: a refused value becomes the default
    kTunable = 2,    // the HTTP server may change the key; a refused value is not stored
};

struct ValueRule {
    const char* key;
    RuleKind kind;
    double min;  // smallest value accepted
    double max;  // largest value accepted
    unsigned use;
    double scale = 1.0;
};

const double kNoMax = 2147483647.0;
const double kMaxSize = 1024.0 * 1024.0 * 1024.0;
// Longer texts are no number a setting needs, whatever they parse to
// ("000...0001").
const std::size_t kMaxRuleText = 32;

// The one rule of each checked key, shared by the load and the changes made
// over the HTTP server. The load checks only the keys it always checked
// (kAtLoad); every other getter protects its reader with its own clamp. A
// key the HTTP server may change (kTunable) must pass its rule there, so
// that a changed value is one the getter takes as it is.
const ValueRule kValueRules[] = {
    {"ApiRetryCount", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"ApiRetryInterval", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"SummaryDataRetentionCycle", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"SutatusLogRetentionCycle", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"LoggerLogMaxRollIndex", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"RawDataLogMaxRollIndex", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"AfterSummaryCloudSendInterval", RuleKind::kInteger, 0, 300, kAtLoad | kTunable},
    {"CloudAccessTimeout", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"UnsentDataMaxCount", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"InfoLogMaxRollIndex", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"SummaryCloudSendInterval", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"SummaryDBWriteInterval", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"WatchdogFileUpdateInterval", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"OutputControlHistoryRetensionCycle", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"OvgrRprHistoryRetensionCycle", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    // Which relay sits on which contact is the installer's: never changed
    // over the HTTP server.
    {"OVGRInputContactNumber", RuleKind::kInteger, 1, 8, kAtLoad},
    {"UPRInputContactNumber", RuleKind::kInteger, 1, 8, kAtLoad},
    {"RPRInputContactNumber", RuleKind::kInteger, 1, 8, kAtLoad},
    {"SelfConsumptionPcsRateResetInterval", RuleKind::kInteger, 10, 600, kAtLoad | kTunable},
    {"OutputControlIntervalCount", RuleKind::kInteger, 1, 360, kAtLoad | kTunable},
    {"OutputControlCommunicationErrorCount", RuleKind::kInteger, 1, 9999, kAtLoad | kTunable},
    {"PurchaseMeterFrozenCount", RuleKind::kInteger, 2, 100, kAtLoad | kTunable},
    {"PurchaseMeterFrozenRateChange", RuleKind::kInteger, 1, 100, kAtLoad | kTunable},
    {"LoggerLogMaxBufferedSize", RuleKind::kInteger, 1, kNoMax, kAtLoad | kTunable},
    {"ErrorRateLogMaxRollIndex", RuleKind::kInteger, 0, kNoMax, kAtLoad | kTunable},
    {"DeviceDefinitionVariableMax", RuleKind::kInteger, 1, 1000000, kAtLoad | kTunable},
    // Tunable without a load check: the range its getter takes as it is.
    {"LogLevel", RuleKind::kInteger, 0, 5, kTunable},
    {"LoggerLogMaxFileSize", RuleKind::kSize, 1, kMaxSize, kTunable},
    {"InfoLogMaxFileSize", RuleKind::kSize, 1, kMaxSize, kTunable},
    {"RawDataLogMaxFileSize", RuleKind::kSize, 1, kMaxSize, kTunable},
    {"ErrorRateLogMaxFileSize", RuleKind::kSize, 1, kMaxSize, kTunable},
    {"OutputScheduleLogMaxFileSize", RuleKind::kSize, 1, kMaxSize, kTunable},
    {"LoggerComLogMaxFileSize", RuleKind::kSize, 1, kMaxSize, kTunable},
    {"OutputScheduleLogMaxRollIndex", RuleKind::kInteger, 0, kNoMax, kTunable},
    {"LoggerComLogMaxRollIndex", RuleKind::kInteger, 0, kNoMax, kTunable},
    {"OutputScheduleLogMaxBufferedSize", RuleKind::kInteger, 1, kNoMax, kTunable},
    {"OutputControlScheduleRetensionCycle", RuleKind::kInteger, 0, kNoMax, kTunable},
    {"SyncDeviceSettingXmlWaitTime", RuleKind::kInteger, 0, kNoMax, kTunable},
    {"SummaryCloudSendSummaryCount", RuleKind::kInteger, 1, kNoMax, kTunable},
    {"MWChannelCloseTimeout", RuleKind::kInteger, 0, kNoMax, kTunable},
    {"DisableTimeoutError", RuleKind::kInteger, 0, 1, kTunable},
    {"SelfConsumptionAnalogIntervalRatio", RuleKind::kFraction, 1, 10, kTunable, 10.0},
    {"SelfConsumptionAnalogLogOutputCycle", RuleKind::kInteger, 0, 10000, kTunable},
    {"SendUseThresholdInterval", RuleKind::kInteger, 0, kNoMax, kTunable},
};

const ValueRule* RuleOf(const std::string& key) {
    for (const ValueRule& rule : kValueRules) {
        if (key == rule.key) return &rule;
    }
    return nullptr;
}

// Half away from zero at the given scale (10 or 100).
double RoundTo(double value, double scale) { return std::round(value * scale) / scale; }

bool PassesRule(const ValueRule& rule, const std::string& text) {
    if (text.empty() || text.size() > kMaxRuleText) return false;
    for (const char c : text) {
        // The converters skip leading white space; a stored value holds none.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    std::int32_t error = 0;
    double value = 0.0;
    switch (rule.kind) {
        case RuleKind::kInteger:
            value = StringUtil::ToInt(text, &error);
            break;
        case RuleKind::kFraction:
            value = RoundTo(StringUtil::ToDouble(text, &error), rule.scale);
            break;
        case RuleKind::kSize: {
            // The unit ends the text: the reader ignores what follows it.
            const std::size_t unit = text.find_first_of("bB");
            if (unit != std::string::npos && unit + 1 != text.size()) return false;
            value = static_cast<double>(StringUtil::ToSizeWithUnit(text, -1));
            break;
        }
    }
    return error == 0 && std::isfinite(value) && value >= rule.min && value <= rule.max;
}

// Process-wide state, never destroyed: threads that outlive main (timers
// flushing logs at exit) may still read settings.
std::unordered_map<std::string, std::string>& Settings() {
    static auto* settings = new std::unordered_map<std::string, std::string>();
    return *settings;
}

std::mutex& SettingsMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::mutex& SaveMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Serialises the pushes of the values to the foundation, so the last push
// always carries the newest map.
std::mutex& PublishMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::atomic<bool> g_deferred_load_failure{false};

const char* DefaultOf(const std::string& key) {
    for (const KeyDefault& entry : kDefaults) {
        if (key == entry.key) return entry.value;
    }
    return nullptr;
}

// A value must reach the file as it is held: one the file writer would have
// to clean (control characters other than tab and line ends, invalid UTF-8)
// is refused instead of stored in the map one way and in the file another.
// DEL, which XML allows, is refused as well: no setting holds it.
bool IsStorableValue(const std::string& value) {
    return TextCleaner::IsClean(value) && value.find('\x7F') == std::string::npos;
}

// The load check of the key on the stored text; the caller holds the map's
// mutex. True when the text was refused and replaced by the default.
bool ValidateLocked(const std::string& key) {
    const ValueRule* rule = RuleOf(key);
    if (rule == nullptr || (rule->use & kAtLoad) == 0) return false;
    auto& settings = Settings();
    const auto it = settings.find(key);
    if (PassesRule(*rule, it == settings.end() ? std::string() : it->second)) return false;
    const char* fallback = DefaultOf(key);
    settings[key] = fallback != nullptr ? fallback : "";
    return true;
}

void LogOutOfRange(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        LoggerLog::Debug(kTag, key + " value is out of range.");
    }
}

std::string SettingsFilePath() { return FileUtil::GetLoggerSettingXmlPath(); }

std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the settings folder when it is missing (a fresh root). False when it
// cannot be made or a file stands in its place.
bool EnsureFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

// Whether a file can be created in the folder, tried for real so that it
// also holds for root and read-only mounts.
bool CanCreateIn(const std::string& folder) {
    std::string probe = folder + "/.LoggerSetting.probeXXXXXX";
    const int fd = ::mkostemp(&probe[0], O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

LoggerSettingXmlManager::LoggerSettingXmlManager() {
    // One instance per process; a test reset builds a new one from nothing.
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        Settings().clear();
    }
    g_deferred_load_failure.store(false);
    SetDefaults();
    LoadPath(SettingsFilePath(), true);
    Publish();
}

LoggerSettingXmlManager::~LoggerSettingXmlManager() = default;

LoggerSettingXmlManager* LoggerSettingXmlManager::GetInstance() { return Singleton<LoggerSettingXmlManager>::Get(); }

void LoggerSettingXmlManager::ResetInstanceForTest() { Singleton<LoggerSettingXmlManager>::Reset(); }

void LoggerSettingXmlManager::Publish() {
    std::lock_guard<std::mutex> lock(PublishMutex());
    FoundationSettings::Values values;
    values.log_level = GetLogLevel();
    values.enable_info_log = IsEnableInfoLog();
    values.enable_log_buffered_io = IsEnableLogBufferedIO();
    values.logger_log_max_file_size = GetLoggerLogMaxFileSize();
    values.logger_log_max_roll_index = GetLoggerLogMaxRollIndex();
    values.logger_log_max_buffered_size = GetLoggerLogMaxBufferedSize();
    values.info_log_max_file_size = GetInfoLogMaxFileSize();
    values.info_log_max_roll_index = GetInfoLogMaxRollIndex();
    values.enable_raw_data_log = GetEnableRawDataLog();
    values.raw_data_log_max_file_size = GetRawDataLogMaxFileSize();
    values.raw_data_log_max_roll_index = GetRawDataLogMaxRollIndex();
    values.error_rate_log_max_file_size = GetErrorRateLogMaxFileSize();
    values.error_rate_log_max_roll_index = GetErrorRateLogMaxRollIndex();
    values.output_schedule_log_max_file_size = GetOutputScheduleLogMaxFileSize();
    values.output_schedule_log_max_roll_index = GetOutputScheduleLogMaxRollIndex();
    values.output_schedule_log_max_buffered_size = GetOutputScheduleLogMaxBufferedSize();
    values.output_schedule_enable_log_buffered_io = IsOutputScheduleEnableLogBufferedIO();
    values.sdcard_path = GetSdcardPath();
    values.watchdog_file_path = GetOrvalenWatchdogFilePath();
    values.watchdog_file_update_interval = GetWatchdogFileUpdateInterval();
    values.package_list_file_path = GetPackageListFilePath();
    values.sftp_server_url = GetSFTPServerURL();
    values.sftp_user_name = GetSFTPUserName();
    values.sftp_pass = GetSFTPPass();
    values.sftp_operation_script_path = GetSFTPOperationScriptPath();
    FoundationSettings::Set(values);
}

void LoggerSettingXmlManager::SetDefaults() {
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        auto& settings = Settings();
        for (const KeyDefault& entry : kDefaults) {
            settings[entry.key] = entry.value;
        }
    }
    Publish();
}

void LoggerSettingXmlManager::Load() {
    LoadPath(SettingsFilePath(), false);
    Publish();
}

void LoggerSettingXmlManager::LoadFromFile(const std::string& path) {
    LoadPath(path, false);
    Publish();
}

void LoggerSettingXmlManager::LoadPath(const std::string& path, bool constructing) {
    const auto fail = [constructing] {
        if (constructing) {
            g_deferred_load_failure.store(true);
        } else {
            SystemFaultReport::Report(SystemFault::kFileOperation);
        }
    };

    if (!FileUtil::Exists(path)) {
        std::lock_guard<std::mutex> save_lock(SaveMutex());
        SaveLocked(constructing);
        return;
    }

    std::unique_ptr<XmlNode> root = XmlNode::ParseFile(path);
    if (!root || root->name_ != kRootName) {
        fail();
        return;
    }

    // Another file (one received, say) never sets who may reach the HTTP
    // server: only LoggerSetting.xml itself does.
    const bool own_file = path == SettingsFilePath();
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(root->children_->size());
    for (const auto& child : *root->children_) {
        if (!child || child->name_.empty()) continue;
        if (!own_file && IsFileOnlyKey(child->name_)) continue;
        entries.emplace_back(child->name_, child->value_);
    }

    std::vector<std::string> refused;
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        auto& settings = Settings();
        for (const auto& entry : entries) {
            settings[entry.first] = entry.second;
            if (ValidateLocked(entry.first)) refused.push_back(entry.first);
        }
    }
    LogOutOfRange(refused);
}

bool LoggerSettingXmlManager::Save() {
    std::lock_guard<std::mutex> save_lock(SaveMutex());
    return SaveLocked(false);
}

bool LoggerSettingXmlManager::SaveLocked(bool constructing) {
    std::map<std::string, std::string> snapshot;
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        snapshot.insert(Settings().begin(), Settings().end());
    }

    XmlNode root(kRootName);
    for (const auto& entry : snapshot) {
        auto child = std::make_unique<XmlNode>(entry.first);
        child->SetValue(entry.second);
        root.AddChild(std::move(child));
    }

    const std::string path = SettingsFilePath();
    const std::string folder = FolderOf(path);
    const bool folder_ready = EnsureFolder(folder);
    if (constructing) {
        // A write failure would be reported from inside XmlNode::Write before
        // the logs are open; find the usual causes first and keep them for
        // the start-up to report.
        if (!folder_ready || !CanCreateIn(folder)) {
            g_deferred_load_failure.store(true);
            return false;
        }
    }
    const bool written = root.Write(path, kFileMode);
    if (!written && constructing) g_deferred_load_failure.store(true);
    return written;
}

std::string LoggerSettingXmlManager::GetValue(const std::string& key) {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    const auto& settings = Settings();
    const auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

bool LoggerSettingXmlManager::SetValue(const std::string& key, const std::string& value) {
    if (value.empty() || !XmlNode::IsValidLocalName(key) || !IsStorableValue(value)) return false;
    if (IsFileOnlyKey(key)) return false;

    // Held over store, write and roll-back, so that a file written by any
    // save always matches the map at that moment.
    std::lock_guard<std::mutex> save_lock(SaveMutex());
    bool existed = false;
    std::string previous;
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        auto& settings = Settings();
        const auto it = settings.find(key);
        if (it != settings.end()) {
            existed = true;
            previous = it->second;
            it->second = value;
        } else {
            settings.emplace(key, value);
        }
    }
    if (SaveLocked(false)) {
        Publish();
        return true;
    }

    std::lock_guard<std::mutex> lock(SettingsMutex());
    if (existed) {
        Settings()[key] = previous;
    } else {
        Settings().erase(key);
    }
    return false;
}

std::int32_t LoggerSettingXmlManager::GetIntValue(const std::string& key, std::int32_t default_value) {
    const std::string text = GetValue(key);
    if (text.empty()) return default_value;
    std::int32_t error = 0;
    const std::int32_t value = StringUtil::ToInt(text, &error);
    return error == 0 ? value : default_value;
}

double LoggerSettingXmlManager::GetDoubleValue(const std::string& key, double default_value) {
    const std::string text = GetValue(key);
    if (text.empty()) return default_value;
    std::int32_t error = 0;
    const double value = StringUtil::ToDouble(text, &error);
    return error == 0 ? value : default_value;
}

void LoggerSettingXmlManager::ValidateValue(const std::string& key) {
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        refused = ValidateLocked(key);
    }
    if (refused) {
        Publish();
        LogOutOfRange({key});
    }
}

std::map<std::string, std::string> LoggerSettingXmlManager::GetAllValues() {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    return std::map<std::string, std::string>(Settings().begin(), Settings().end());
}

bool LoggerSettingXmlManager::TakeDeferredLoadFailure() { return g_deferred_load_failure.exchange(false); }

namespace {

std::int32_t OrDefaultOutside(std::int32_t value, std::int32_t low, std::int32_t high, std::int32_t fallback) {
    return (value < low || value > high) ? fallback : value;
}

}  // namespace

// Log files.
std::int32_t LoggerSettingXmlManager::GetLogLevel() { return GetIntValue("LogLevel", 1); }
bool LoggerSettingXmlManager::IsEnableInfoLog() { return GetIntValue("EnableInfoLog", 1) > 0; }
bool LoggerSettingXmlManager::IsEnableLogBufferedIO() { return GetIntValue("EnableLogBufferedIO", 1) != 0; }
std::string LoggerSettingXmlManager::GetLoggerLogMaxFileSize() { return GetValue("LoggerLogMaxFileSize"); }
std::int32_t LoggerSettingXmlManager::GetLoggerLogMaxRollIndex() {
    const std::int32_t value = GetIntValue("LoggerLogMaxRollIndex", 12);
    return value < 0 ? 12 : value;
}
std::int32_t LoggerSettingXmlManager::GetLoggerLogMaxBufferedSize() {
    const std::int32_t value = GetIntValue("LoggerLogMaxBufferedSize", 4096);
    return value <= 0 ? 4096 : value;
}
std::string LoggerSettingXmlManager::GetInfoLogMaxFileSize() { return GetValue("InfoLogMaxFileSize"); }
std::int32_t LoggerSettingXmlManager::GetInfoLogMaxRollIndex() {
    const std::int32_t value = GetIntValue("InfoLogMaxRollIndex", 12);
    return value < 0 ? 12 : value;
}
std::int32_t LoggerSettingXmlManager::GetEnableRawDataLog() { return GetIntValue("EnableRawDataLog", 0); }
std::string LoggerSettingXmlManager::GetRawDataLogMaxFileSize() { return GetValue("RawDataLogMaxFileSize"); }
std::int32_t LoggerSettingXmlManager::GetRawDataLogMaxRollIndex() {
    return OrDefaultOutside(GetIntValue("RawDataLogMaxRollIndex", 12), 0, 12, 12);
}
std::string LoggerSettingXmlManager::GetErrorRateLogMaxFileSize() { return GetValue("ErrorRateLogMaxFileSize"); }
std::int32_t LoggerSettingXmlManager::GetErrorRateLogMaxRollIndex() { return GetIntValue("ErrorRateLogMaxRollIndex", 12); }
std::string LoggerSettingXmlManager::GetOutputScheduleLogMaxFileSize() { return GetValue("OutputScheduleLogMaxFileSize"); }
std::int32_t LoggerSettingXmlManager::GetOutputScheduleLogMaxRollIndex() {
    return GetIntValue("OutputScheduleLogMaxRollIndex", 12);
}
std::int32_t LoggerSettingXmlManager::GetOutputScheduleLogMaxBufferedSize() {
    return GetIntValue("OutputScheduleLogMaxBufferedSize", 4096);
}
bool LoggerSettingXmlManager::IsOutputScheduleEnableLogBufferedIO() {
    return GetIntValue("OutputScheduleEnableLogBufferedIO", 1) != 0;
}

// Storage and retention.
std::string LoggerSettingXmlManager::GetSdcardPath() { return GetValue("SdcardPath"); }
std::int32_t LoggerSettingXmlManager::GetSummaryDBWriteInterval() {
    const std::int32_t value = GetIntValue("SummaryDBWriteInterval", 5);
    return value <= 0 ? 5 : value;
}
std::int32_t LoggerSettingXmlManager::GetOutputControlHistoryRetensionCycle() {
    const std::int32_t value = GetIntValue("OutputControlHistoryRetensionCycle", 365);
    return value < 0 ? 365 : value;
}
std::int32_t LoggerSettingXmlManager::GetOvgrRprHistoryRetensionCycle() {
    const std::int32_t value = GetIntValue("OvgrRprHistoryRetensionCycle", 365);
    return value < 0 ? 365 : value;
}
std::int32_t LoggerSettingXmlManager::GetOutputControlScheduleRetensionCycle() {
    return GetIntValue("OutputControlScheduleRetensionCycle", 90);
}
std::int32_t LoggerSettingXmlManager::GetSummaryDataRetentionCycle() { return GetIntValue("SummaryDataRetentionCycle", 90); }
std::int32_t LoggerSettingXmlManager::GetSutatusLogRetentionCycle() { return GetIntValue("SutatusLogRetentionCycle", 90); }

// Watchdog, start-up files, scripts and sockets.
std::string LoggerSettingXmlManager::GetOrvalenWatchdogFilePath() { return GetValue("OrvalenWatchdogFilePath"); }
std::int32_t LoggerSettingXmlManager::GetWatchdogFileUpdateInterval() {
    // 0 would make a timer without period; a longer period than an hour
    // would leave the supervisor without a sign of life for that long.
    const std::int32_t value = GetIntValue("WatchdogFileUpdateInterval", 30);
    if (value <= 0) return 30;
    return value > kMaxWatchdogIntervalSeconds ? kMaxWatchdogIntervalSeconds : value;
}
std::string LoggerSettingXmlManager::GetFirstLoadSystemSettingXmlPath() { return GetValue("FirstLoadSystemSettingXmlPath"); }
std::string LoggerSettingXmlManager::GetLoggerBootStatusFilePath() { return GetValue("LoggerBootStatusFilePath"); }
std::string LoggerSettingXmlManager::GetIsUpdateFailedFilePath() { return GetValue("IsUpdateFailedFilePath"); }
std::string LoggerSettingXmlManager::GetLoggerDefaultTime() { return GetValue("LoggerDefaultTime"); }
std::string LoggerSettingXmlManager::GetPostCloudCooperationScriptPath() { return GetValue("PostCloudCooperationScriptPath"); }
std::string LoggerSettingXmlManager::GetPackageListFilePath() { return GetValue("PackageListFilePath"); }
std::string LoggerSettingXmlManager::GetComSocketPath() { return GetValue("ComSocketPath"); }
std::string LoggerSettingXmlManager::GetComSocketPeerUser() { return GetValue("ComSocketPeerUser"); }
std::string LoggerSettingXmlManager::GetOutputControlSocketPeerUser() {
    return GetValue("OutputControlSocketPeerUser");
}
std::string LoggerSettingXmlManager::GetLoggerSocketPath() { return GetValue("LoggerSocketPath"); }
std::string LoggerSettingXmlManager::GetOutputControlSocketPath() { return GetValue("OutputControlSocketPath"); }
std::string LoggerSettingXmlManager::GetBoardSocketPath() { return GetValue("BoardSocketPath"); }
std::string LoggerSettingXmlManager::GetDeviceSerialPrefix() { return GetValue("DeviceSerialPrefix"); }

// File transfer.
std::string LoggerSettingXmlManager::GetSFTPServerURL() { return GetValue("SFTPServerURL"); }
std::string LoggerSettingXmlManager::GetSFTPUserName() { return GetValue("SFTPUserName"); }
std::string LoggerSettingXmlManager::GetSFTPPass() { return GetValue("SFTPPass"); }

bool LoggerSettingXmlManager::IsFileOnlyKey(const std::string& key) {
    for (const char* file_only : kFileOnlyKeys) {
        if (key == file_only) return true;
    }
    return false;
}

bool LoggerSettingXmlManager::IsTunableKey(const std::string& key) {
    const ValueRule* rule = RuleOf(key);
    return rule != nullptr && (rule->use & kTunable) != 0 && !IsFileOnlyKey(key);
}

bool LoggerSettingXmlManager::IsValidValue(const std::string& key, const std::string& value) {
    const ValueRule* rule = RuleOf(key);
    return rule == nullptr || PassesRule(*rule, value);
}

std::string LoggerSettingXmlManager::GetLocalHttpServerBindAddress() {
    const std::string value = GetValue("LocalHttpServerBindAddress");
    return value.empty() ? std::string("0.0.0.0") : value;
}

std::string LoggerSettingXmlManager::GetLocalHttpServerAllowedNetworks() {
    return GetValue("LocalHttpServerAllowedNetworks");
}

std::string LoggerSettingXmlManager::GetLocalHttpServerNames() { return GetValue("LocalHttpServerNames"); }

std::int32_t LoggerSettingXmlManager::GetLocalHttpServerMaxBodySize() {
    const std::int32_t value = GetIntValue("LocalHttpServerMaxBodySize", kDefaultHttpBodySize);
    if (value < kMinHttpBodySize) return kMinHttpBodySize;
    return value > kMaxHttpBodySize ? kMaxHttpBodySize : value;
}

std::int32_t LoggerSettingXmlManager::GetLocalHttpServerTestPort() {
    const std::int32_t value = GetIntValue("LocalHttpServerTestPort", -1);
    return value < 0 || value > 65535 ? -1 : value;
}
std::string LoggerSettingXmlManager::GetSFTPOperationScriptPath() { return GetValue("SFTPOperationScriptPath"); }
std::string LoggerSettingXmlManager::GetFirstUpdateSFTPDeviceXmlPath() { return GetValue("FirstUpdateSFTPDeviceXmlPath"); }

// Cloud server and upload.
std::int32_t LoggerSettingXmlManager::GetAfterSummaryCloudSendInterval() {
    return OrDefaultOutside(GetIntValue("AfterSummaryCloudSendInterval", 120), 0, 300, 120) * 1000;
}
std::int32_t LoggerSettingXmlManager::GetUnsentDataMaxCount() {
    const std::int32_t value = GetIntValue("UnsentDataMaxCount", 5000);
    return value < 0 ? 5000 : value;
}
std::int32_t LoggerSettingXmlManager::GetSyncDeviceSettingXmlWaitTime() {
    const std::int32_t value = GetIntValue("SyncDeviceSettingXmlWaitTime", 30);
    return value < 0 ? 30 : value;
}
std::int32_t LoggerSettingXmlManager::GetSummaryCloudSendSummaryCount() {
    const std::int32_t value = GetIntValue("SummaryCloudSendSummaryCount", 2);
    return value <= 0 ? 2 : value;
}
std::int32_t LoggerSettingXmlManager::GetSummaryCloudSendInterval() {
    const std::int32_t value = GetIntValue("SummaryCloudSendInterval", 10);
    return value <= 0 ? 10 : value;
}
std::int32_t LoggerSettingXmlManager::GetApiRetryCount() { return GetIntValue("ApiRetryCount", 3); }
std::int32_t LoggerSettingXmlManager::GetApiRetryInterval() { return GetIntValue("ApiRetryInterval", 100); }
std::int32_t LoggerSettingXmlManager::GetCloudAccessTimeout() {
    const std::int32_t value = GetIntValue("CloudAccessTimeout", 20);
    return value <= 0 ? 20 : value;
}
std::int32_t LoggerSettingXmlManager::GetMWChannelCloseTimeout() {
    const std::int32_t value = GetIntValue("MWChannelCloseTimeout", 20000);
    return value < 0 ? 20000 : value;
}
bool LoggerSettingXmlManager::IsDisableTimeoutError() { return GetIntValue("DisableTimeoutError", 0) != 0; }
std::int32_t LoggerSettingXmlManager::GetDeviceDefinitionVariableMax() {
    return OrDefaultOutside(GetIntValue("DeviceDefinitionVariableMax", 10000), 1, 1000000, 10000);
}

// Contact inputs.
std::int32_t LoggerSettingXmlManager::GetOVGRInputContactNumber() {
    return OrDefaultOutside(GetIntValue("OVGRInputContactNumber", 2), 0, 8, 2);
}
std::int32_t LoggerSettingXmlManager::GetRPRInputContactNumber() {
    return OrDefaultOutside(GetIntValue("RPRInputContactNumber", 3), 0, 8, 3);
}
std::int32_t LoggerSettingXmlManager::GetUPRInputContactNumber() {
    return OrDefaultOutside(GetIntValue("UPRInputContactNumber", 4), 0, 8, 4);
}

// Self-consumption control.
std::int32_t LoggerSettingXmlManager::GetSelfConsumptionAnalogPcsReleaseTime() {
    return OrDefaultOutside(GetIntValue("SelfConsumptionAnalogPcsReleaseTime", 60), 0, 300, 60);
}
std::int32_t LoggerSettingXmlManager::GetSelfConsumptionAnalogMonitoringSendProhibitedTime() {
    const std::int32_t value = GetIntValue("SelfConsumptionAnalogMonitoringSendProhibitedTime", 200) / 10 * 10;
    return OrDefaultOutside(value, 0, 500, 200);
}
double LoggerSettingXmlManager::GetSelfConsumptionAnalogDeadRatio() {
    const double value = RoundTo(GetDoubleValue("SelfConsumptionAnalogDeadRatio", 0.0), 100.0);
    // "nan" converts; it must not pass the range test by failing both sides.
    return (std::isfinite(value) && value >= 0.0 && value <= 1.0) ? value : 0.0;
}
unsigned int LoggerSettingXmlManager::GetSelfConsumptionAnalogUpRatio() {
    return static_cast<unsigned int>(OrDefaultOutside(GetIntValue("SelfConsumptionAnalogUpRatio", 5), 1, 100, 5));
}
double LoggerSettingXmlManager::GetSelfConsumptionAnalogIntervalRatio() {
    const double value = RoundTo(GetDoubleValue("SelfConsumptionAnalogIntervalRatio", 2.0), 10.0);
    return (std::isfinite(value) && value >= 1.0 && value <= 10.0) ? value : 2.0;
}
std::int32_t LoggerSettingXmlManager::GetSelfConsumptionPcsRateResetInterval() {
    return OrDefaultOutside(GetIntValue("SelfConsumptionPcsRateResetInterval", 60), 10, 600, 60);
}
std::int32_t LoggerSettingXmlManager::GetSelfConsumptionAnalogLogOutputCycle() {
    return OrDefaultOutside(GetIntValue("SelfConsumptionAnalogLogOutputCycle", 5000), 0, 10000, 5000);
}
std::int32_t LoggerSettingXmlManager::GetSendUseThresholdInterval() {
    const std::int32_t value = GetIntValue("SendUseThresholdInterval", 5);
    return value < 0 ? 5 : value;
}

// Output control.
std::int32_t LoggerSettingXmlManager::GetOutputControlRaiseRate() { return GetIntValue("OutputControlRaiseRate", 3); }
std::int32_t LoggerSettingXmlManager::GetOutputControlLoweringRate() { return GetIntValue("OutputControlLoweringRate", 3); }
bool LoggerSettingXmlManager::IsOutputControlTestMode() { return GetIntValue("OutputControlTestMode", 0) != 0; }
bool LoggerSettingXmlManager::IsOutputControlScheduleCloudSend() {
    return GetIntValue("OutputControlScheduleCloudSend", 0) != 0;
}
std::int32_t LoggerSettingXmlManager::GetOutputControlIntervalCount() { return GetIntValue("OutputControlIntervalCount", 5); }
std::int32_t LoggerSettingXmlManager::GetOutputControlCommunicationErrorCount() {
    return GetIntValue("OutputControlCommunicationErrorCount", 3);
}

// Purchase meters of both controls.
std::int32_t LoggerSettingXmlManager::GetPurchaseMeterFrozenCount() {
    return OrDefaultOutside(GetIntValue("PurchaseMeterFrozenCount", 5), 2, 100, 5);
}
std::int32_t LoggerSettingXmlManager::GetPurchaseMeterFrozenRateChange() {
    return OrDefaultOutside(GetIntValue("PurchaseMeterFrozenRateChange", 5), 1, 100, 5);
}

}  // namespace orvf
