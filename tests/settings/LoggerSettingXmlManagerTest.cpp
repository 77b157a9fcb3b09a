/*
 * Runs the settings manager against a real LoggerSetting.xml in a root of each test's own and
 * compares three views of a value: the text in the file, the text in memory and the getter's
 * answer. The manager is a singleton that reads the file when it is first obtained, so a test
 * writes the file, drops the instance and only then calls GetInstance. Out-of-range text can be
 * replaced by the default at load, while getters correct what they are given without changing the
 * stored text. Accepted changes are written to the file and passed on to FoundationSettings.
 * Tables of defaults, getters, ranges and change rules drive the broad checks, and the remaining
 * tests cover failures, threads and logging.
 */
#include "settings/LoggerSettingXmlManager.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "support/FaultRecorder.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using Manager = LoggerSettingXmlManager;

// A function and not a constant, because a constant at namespace scope would be computed before
// the fixture has created its TestRoot.
std::string SettingsPath() { return FileUtil::GetLoggerSettingXmlPath(); }

// The body is inserted as it is, which lets tests repeat an element or cut the result to get a
// malformed file.
std::string Document(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LoggerSetting>" + body + "</LoggerSetting>\n";
}

// Nothing is escaped, so neither key nor value may contain markup characters. Texts that need
// escaping are tested through SetValue, where the manager writes the file.
std::string Element(const std::string& key, const std::string& value) {
    return "<" + key + ">" + value + "</" + key + ">";
}

// The entries of a settings file as written, key to text; empty when the file
// cannot be parsed or has another root.
std::map<std::string, std::string> ReadEntries(const std::string& path) {
    // An unreadable file and one without entries look the same to the caller. Comparing with a
    // non-empty expected map tells them apart from a good file.
    std::map<std::string, std::string> entries;
    std::unique_ptr<XmlNode> root = XmlNode::ParseFile(path);
    if (!root || root->name_ != "LoggerSetting") return entries;
    // Assignment through the index lets a later element with the same name replace an earlier one,
    // the same rule the manager follows when it loads.
    for (const auto& child : *root->children_) entries[child->name_] = child->value_;
    return entries;
}

// Stream output drops trailing zeros, so 2.0 becomes "2" and 3.5 stays "3.5", as the getter table
// spells them. std::to_string would give "2.000000".
std::string Text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Each test gets a new root and a new fault recorder. root_ is declared first, so it is built
// before faults_ and destroyed after it.
class LoggerSettingXmlManagerTest : public ::testing::Test {
protected:
    // Writes LoggerSetting.xml and drops the singletons so that the next
    // GetInstance reads it.
    void WriteSettings(const std::string& content) {
        // The file must be complete before the next GetInstance, because the constructor of the
        // manager reads it. An instance that already exists would keep its old values without the
        // reset that follows.
        root_.WriteFile(SettingsPath(), content);
        TestRoot::ResetSingletons();
    }

    // Puts a regular file where the settings folder belongs.
    void BreakSettingsFolder() {
        // With a regular file in place of the folder, nothing can be created below that path. This
        // also holds when the tests run as root, where removing write permission would not stop a
        // save.
        const std::string folder = std::filesystem::path(SettingsPath()).parent_path().string();
        // The folder has to go first, with the settings file in it, since a file cannot be written
        // over a directory.
        std::filesystem::remove_all(folder);
        root_.WriteFile(folder, "not a folder");
    }

    TestRoot root_;
    FaultRecorder faults_;
};

// The published default of every key with a default, as it must appear in a
// freshly written file.
const std::map<std::string, std::string> kExpectedDefaults = {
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
    {"SdcardPath", "/media/sdcard"},
    {"SummaryDBWriteInterval", "5"},
    {"OutputControlHistoryRetensionCycle", "365"},
    {"OvgrRprHistoryRetensionCycle", "365"},
    {"OutputControlScheduleRetensionCycle", "90"},
    {"SummaryDataRetentionCycle", "90"},
    {"SutatusLogRetentionCycle", "90"},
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
    {"ComSocketPeerUser", ""},
    {"LoggerSocketPath", "/mnt/system/orvlogger/orvalen.logger"},
    {"OutputControlSocketPath", "/mnt/system/pvoctrl/orvalen.octrl"},
    {"BoardSocketPath", ""},
    {"OutputControlSocketPeerUser", ""},
    {"SFTPServerURL", "sftp.local"},
    {"SFTPUserName", "orvlogger"},
    {"SFTPPass", "wyxq"},
    {"SFTPOperationScriptPath", "/usr/local/etc/orvfscript/sftp_operation.sh"},
    {"FirstUpdateSFTPDeviceXmlPath", "/firstdevicexml"},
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
    {"DeviceDefinitionVariableMax", "10000"},
    {"OVGRInputContactNumber", "2"},
    {"RPRInputContactNumber", "3"},
    {"UPRInputContactNumber", "4"},
    {"SelfConsumptionAnalogPcsReleaseTime", "60"},
    {"SelfConsumptionAnalogMonitoringSendProhibitedTime", "200"},
    {"SelfConsumptionAnalogDeadRatio", "0.0"},
    {"SelfConsumptionAnalogUpRatio", "5"},
    {"SelfConsumptionAnalogIntervalRatio", "2.0"},
    {"SelfConsumptionPcsRateResetInterval", "60"},
    {"SelfConsumptionAnalogLogOutputCycle", "5000"},
    {"SendUseThresholdInterval", "5"},
    {"OutputControlRaiseRate", "3"},
    {"OutputControlLoweringRate", "3"},
    {"OutputControlTestMode", "0"},
    {"OutputControlScheduleCloudSend", "0"},
    {"OutputControlIntervalCount", "5"},
    {"OutputControlCommunicationErrorCount", "3"},
    {"PurchaseMeterFrozenCount", "5"},
    {"PurchaseMeterFrozenRateChange", "5"},
    {"LocalHttpServerBindAddress", "0.0.0.0"},
    {"LocalHttpServerAllowedNetworks",
     "127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16,::1/128,fc00::/7,fe80::/10"},
    {"LocalHttpServerNames", ""},
    {"LocalHttpServerMaxBodySize", "8388608"},
};

// The call answers text, so getters with different return types fit into one table. Both expected
// fields hold the getter's answer and not the file's text: AfterSummaryCloudSendInterval has 120
// in the file and 120000 from its getter.
struct GetterCase {
    const char* getter;
    std::function<std::string(Manager*)> call;
    const char* key;  // the key the getter reads
    const char* expected_default;
    const char* stored;    // a value written to the file for the key
    const char* expected;  // what the getter answers for it
};

// Expands to two initializers, the getter's name for the trace and a lambda calling it, and so
// fills the first two fields of GetterCase. Str is chosen by the getter's return type.
#define ORVF_GETTER(name) #name, [](Manager* m) { return Str(m->name()); }

// The overloads match the return types of the getters exactly. A type that fits several of them
// equally well, such as long, would not compile until it has an overload of its own.
std::string Str(const std::string& value) { return value; }
std::string Str(std::int32_t value) { return std::to_string(value); }
std::string Str(unsigned int value) { return std::to_string(value); }
// Without this overload a bool would be promoted to int and come out as 1 or 0. A getter returning
// const char* would also land here, since pointer to bool ranks before the conversion to
// std::string.
std::string Str(bool value) { return value ? "true" : "false"; }
// Goes through Text to keep the short form the table uses.
std::string Str(double value) { return Text(value); }

// Every getter: its default, and that it reads its own key.
const std::vector<GetterCase> kGetters = {
    {ORVF_GETTER(GetLogLevel), "LogLevel", "1", "3", "3"},
    {ORVF_GETTER(IsEnableInfoLog), "EnableInfoLog", "true", "0", "false"},
    {ORVF_GETTER(IsEnableLogBufferedIO), "EnableLogBufferedIO", "true", "0", "false"},
    {ORVF_GETTER(GetLoggerLogMaxFileSize), "LoggerLogMaxFileSize", "500KB", "1MB", "1MB"},
    {ORVF_GETTER(GetLoggerLogMaxRollIndex), "LoggerLogMaxRollIndex", "12", "4", "4"},
    {ORVF_GETTER(GetLoggerLogMaxBufferedSize), "LoggerLogMaxBufferedSize", "4096", "100", "100"},
    {ORVF_GETTER(GetInfoLogMaxFileSize), "InfoLogMaxFileSize", "500KB", "2MB", "2MB"},
    {ORVF_GETTER(GetInfoLogMaxRollIndex), "InfoLogMaxRollIndex", "12", "5", "5"},
    {ORVF_GETTER(GetEnableRawDataLog), "EnableRawDataLog", "0", "6", "6"},
    {ORVF_GETTER(GetRawDataLogMaxFileSize), "RawDataLogMaxFileSize", "500KB", "3MB", "3MB"},
    {ORVF_GETTER(GetRawDataLogMaxRollIndex), "RawDataLogMaxRollIndex", "12", "7", "7"},
    {ORVF_GETTER(GetErrorRateLogMaxFileSize), "ErrorRateLogMaxFileSize", "500KB", "4MB", "4MB"},
    {ORVF_GETTER(GetErrorRateLogMaxRollIndex), "ErrorRateLogMaxRollIndex", "12", "8", "8"},
    {ORVF_GETTER(GetOutputScheduleLogMaxFileSize), "OutputScheduleLogMaxFileSize", "500KB", "5MB", "5MB"},
    {ORVF_GETTER(GetOutputScheduleLogMaxRollIndex), "OutputScheduleLogMaxRollIndex", "12", "9", "9"},
    {ORVF_GETTER(GetOutputScheduleLogMaxBufferedSize), "OutputScheduleLogMaxBufferedSize", "4096", "200", "200"},
    {ORVF_GETTER(IsOutputScheduleEnableLogBufferedIO), "OutputScheduleEnableLogBufferedIO", "true", "0", "false"},
    {ORVF_GETTER(GetSdcardPath), "SdcardPath", "/media/sdcard", "/media/card2", "/media/card2"},
    {ORVF_GETTER(GetSummaryDBWriteInterval), "SummaryDBWriteInterval", "5", "7", "7"},
    {ORVF_GETTER(GetOutputControlHistoryRetensionCycle), "OutputControlHistoryRetensionCycle", "365", "30", "30"},
    {ORVF_GETTER(GetOvgrRprHistoryRetensionCycle), "OvgrRprHistoryRetensionCycle", "365", "31", "31"},
    {ORVF_GETTER(GetOutputControlScheduleRetensionCycle), "OutputControlScheduleRetensionCycle", "90", "32", "32"},
    {ORVF_GETTER(GetSummaryDataRetentionCycle), "SummaryDataRetentionCycle", "90", "33", "33"},
    {ORVF_GETTER(GetSutatusLogRetentionCycle), "SutatusLogRetentionCycle", "90", "34", "34"},
    {ORVF_GETTER(GetOrvalenWatchdogFilePath), "OrvalenWatchdogFilePath", "/mnt/system/check/orvl", "/w", "/w"},
    {ORVF_GETTER(GetWatchdogFileUpdateInterval), "WatchdogFileUpdateInterval", "30", "11", "11"},
    {ORVF_GETTER(GetFirstLoadSystemSettingXmlPath), "FirstLoadSystemSettingXmlPath",
     "/media/sdcard/marulahome/LoadSetting/SystemSetting.xml", "/f.xml", "/f.xml"},
    {ORVF_GETTER(GetLoggerBootStatusFilePath), "LoggerBootStatusFilePath", "/var/tmp/logger_reboot", "/b", "/b"},
    {ORVF_GETTER(GetIsUpdateFailedFilePath), "IsUpdateFailedFilePath", "/var/tmp/update_failed", "/u", "/u"},
    {ORVF_GETTER(GetLoggerDefaultTime), "LoggerDefaultTime", "20200101000000", "20210101000000", "20210101000000"},
    {ORVF_GETTER(GetPostCloudCooperationScriptPath), "PostCloudCooperationScriptPath",
     "/usr/local/talscripts/device_linkage.sh", "/s.sh", "/s.sh"},
    {ORVF_GETTER(GetPackageListFilePath), "PackageListFilePath", "/var/tmp/package_list", "/p", "/p"},
    {ORVF_GETTER(GetComSocketPath), "ComSocketPath", "/mnt/system/orvcom/orvalen.com", "/c", "/c"},
    {ORVF_GETTER(GetComSocketPeerUser), "ComSocketPeerUser", "", "orvfcd", "orvfcd"},
    {ORVF_GETTER(GetLoggerSocketPath), "LoggerSocketPath", "/mnt/system/orvlogger/orvalen.logger", "/l", "/l"},
    {ORVF_GETTER(GetOutputControlSocketPath), "OutputControlSocketPath", "/mnt/system/pvoctrl/orvalen.octrl", "/o",
     "/o"},
    {ORVF_GETTER(GetBoardSocketPath), "BoardSocketPath", "", "/tmp/b.sock", "/tmp/b.sock"},
    {ORVF_GETTER(GetOutputControlSocketPeerUser), "OutputControlSocketPeerUser", "", "pvocd", "pvocd"},
    {ORVF_GETTER(GetDeviceSerialPrefix), "DeviceSerialPrefix", "", "TZ", "TZ"},
    {ORVF_GETTER(GetSFTPServerURL), "SFTPServerURL", "sftp.local", "host.example", "host.example"},
    {ORVF_GETTER(GetSFTPUserName), "SFTPUserName", "orvlogger", "someone", "someone"},
    {ORVF_GETTER(GetSFTPPass), "SFTPPass", "wyxq", "other", "other"},
    {ORVF_GETTER(GetSFTPOperationScriptPath), "SFTPOperationScriptPath", "/usr/local/etc/orvfscript/sftp_operation.sh",
     "/x.sh", "/x.sh"},
    {ORVF_GETTER(GetFirstUpdateSFTPDeviceXmlPath), "FirstUpdateSFTPDeviceXmlPath", "/firstdevicexml", "/d", "/d"},
    {ORVF_GETTER(GetAfterSummaryCloudSendInterval), "AfterSummaryCloudSendInterval", "120000", "60", "60000"},
    {ORVF_GETTER(GetUnsentDataMaxCount), "UnsentDataMaxCount", "5000", "10", "10"},
    {ORVF_GETTER(GetSyncDeviceSettingXmlWaitTime), "SyncDeviceSettingXmlWaitTime", "30", "0", "0"},
    {ORVF_GETTER(GetSummaryCloudSendSummaryCount), "SummaryCloudSendSummaryCount", "2", "4", "4"},
    {ORVF_GETTER(GetSummaryCloudSendInterval), "SummaryCloudSendInterval", "10", "12", "12"},
    {ORVF_GETTER(GetApiRetryCount), "ApiRetryCount", "3", "0", "0"},
    {ORVF_GETTER(GetApiRetryInterval), "ApiRetryInterval", "100", "50", "50"},
    {ORVF_GETTER(GetCloudAccessTimeout), "CloudAccessTimeout", "20", "25", "25"},
    {ORVF_GETTER(GetMWChannelCloseTimeout), "MWChannelCloseTimeout", "20000", "0", "0"},
    {ORVF_GETTER(IsDisableTimeoutError), "DisableTimeoutError", "false", "1", "true"},
    {ORVF_GETTER(GetDeviceDefinitionVariableMax), "DeviceDefinitionVariableMax", "10000", "250", "250"},
    {ORVF_GETTER(GetOVGRInputContactNumber), "OVGRInputContactNumber", "2", "5", "5"},
    {ORVF_GETTER(GetRPRInputContactNumber), "RPRInputContactNumber", "3", "6", "6"},
    {ORVF_GETTER(GetUPRInputContactNumber), "UPRInputContactNumber", "4", "7", "7"},
    {ORVF_GETTER(GetSelfConsumptionAnalogPcsReleaseTime), "SelfConsumptionAnalogPcsReleaseTime", "60", "0", "0"},
    {ORVF_GETTER(GetSelfConsumptionAnalogMonitoringSendProhibitedTime),
     "SelfConsumptionAnalogMonitoringSendProhibitedTime", "200", "120", "120"},
    {ORVF_GETTER(GetSelfConsumptionAnalogDeadRatio), "SelfConsumptionAnalogDeadRatio", "0", "0.5", "0.5"},
    {ORVF_GETTER(GetSelfConsumptionAnalogUpRatio), "SelfConsumptionAnalogUpRatio", "5", "100", "100"},
    {ORVF_GETTER(GetSelfConsumptionAnalogIntervalRatio), "SelfConsumptionAnalogIntervalRatio", "2", "3.5", "3.5"},
    {ORVF_GETTER(GetSelfConsumptionPcsRateResetInterval), "SelfConsumptionPcsRateResetInterval", "60", "10", "10"},
    {ORVF_GETTER(GetSelfConsumptionAnalogLogOutputCycle), "SelfConsumptionAnalogLogOutputCycle", "5000", "0", "0"},
    {ORVF_GETTER(GetSendUseThresholdInterval), "SendUseThresholdInterval", "5", "0", "0"},
    {ORVF_GETTER(GetOutputControlRaiseRate), "OutputControlRaiseRate", "3", "-4", "-4"},
    {ORVF_GETTER(GetOutputControlLoweringRate), "OutputControlLoweringRate", "3", "-5", "-5"},
    {ORVF_GETTER(IsOutputControlTestMode), "OutputControlTestMode", "false", "2", "true"},
    {ORVF_GETTER(IsOutputControlScheduleCloudSend), "OutputControlScheduleCloudSend", "false", "-1", "true"},
    {ORVF_GETTER(GetOutputControlIntervalCount), "OutputControlIntervalCount", "5", "360", "360"},
    {ORVF_GETTER(GetOutputControlCommunicationErrorCount), "OutputControlCommunicationErrorCount", "3", "9999",
     "9999"},
    {ORVF_GETTER(GetPurchaseMeterFrozenCount), "PurchaseMeterFrozenCount", "5", "8", "8"},
    {ORVF_GETTER(GetPurchaseMeterFrozenRateChange), "PurchaseMeterFrozenRateChange", "5", "12", "12"},
    {ORVF_GETTER(GetLocalHttpServerBindAddress), "LocalHttpServerBindAddress", "0.0.0.0", "127.0.0.1", "127.0.0.1"},
    {ORVF_GETTER(GetLocalHttpServerNames), "LocalHttpServerNames", "", "logger.local", "logger.local"},
    {ORVF_GETTER(GetLocalHttpServerMaxBodySize), "LocalHttpServerMaxBodySize", "8388608", "100", "1024"},
    {ORVF_GETTER(GetLocalHttpServerTestPort), "LocalHttpServerTestPort", "-1", "0", "0"},
};

TEST_F(LoggerSettingXmlManagerTest, MissingFileIsCreatedFromTheDefaultsWithOwnerOnlyMode) {
    // Makes sure the new root really starts without the file, so that its existence below is the
    // work of GetInstance.
    ASSERT_FALSE(FileUtil::Exists(SettingsPath()));
    Manager* manager = Manager::GetInstance();

    ASSERT_TRUE(FileUtil::Exists(SettingsPath()));
    struct stat st {};
    ASSERT_EQ(0, ::stat(SettingsPath().c_str(), &st));
    // The mask keeps the permission bits with setuid, setgid and sticky and drops the file type.
    // Nobody but the owner may read the file, because it holds the SFTP password.
    EXPECT_EQ(0600u, st.st_mode & 07777u);
    // File and memory are compared separately: the first proves what was written, the second what
    // the running process uses.
    EXPECT_EQ(kExpectedDefaults, ReadEntries(SettingsPath()));
    EXPECT_EQ(kExpectedDefaults, manager->GetAllValues());
    // A missing file is the normal first start and does not count as a failed load.
    EXPECT_FALSE(manager->TakeDeferredLoadFailure());

    // This also covers two getters whose keys are absent from the default map:
    // GetDeviceSerialPrefix answers an empty text and GetLocalHttpServerTestPort answers -1.
    for (const GetterCase& c : kGetters) {
        SCOPED_TRACE(c.getter);
        EXPECT_EQ(c.expected_default, c.call(manager));
    }
}

TEST_F(LoggerSettingXmlManagerTest, EveryGetterReadsItsOwnKey) {
    std::string body;
    // All the rows go into one document, each with a value whose answer differs from the default,
    // so a getter whose key did not arrive from the file is noticed.
    for (const GetterCase& c : kGetters) body += Element(c.key, c.stored);
    WriteSettings(Document(body));
    Manager* manager = Manager::GetInstance();
    for (const GetterCase& c : kGetters) {
        SCOPED_TRACE(c.getter);
        // The expected text can differ from the stored one: 60 becomes 60000 for
        // AfterSummaryCloudSendInterval, and a body size of 100 is raised to 1024.
        EXPECT_EQ(c.expected, c.call(manager));
    }
}

TEST_F(LoggerSettingXmlManagerTest, MalformedFileKeepsDefaultsLeavesFileAndDefersTheReport) {
    // The declaration with its line end takes 39 characters and the opening root element 15, so 60
    // characters end six into the LogLevel element, just after "LogLe". The text is therefore no
    // well-formed XML.
    const std::string broken = Document(Element("LogLevel", "3")).substr(0, 60);
    WriteSettings(broken);
    // Taken before the instance is built, so the comparison below covers exactly the construction.
    const std::size_t reported_before = faults_.ReportedCount();

    Manager* manager = Manager::GetInstance();

    EXPECT_EQ(1, manager->GetLogLevel());
    EXPECT_EQ(kExpectedDefaults, manager->GetAllValues());
    // The broken file is not replaced by defaults, so whatever was entered in it can still be
    // recovered by hand.
    EXPECT_EQ(broken, root_.ReadFile(SettingsPath()));
    // Nothing reported from inside the construction; the start-up asks.
    EXPECT_EQ(reported_before, faults_.ReportedCount());
    // Taking the failure also clears it, so the second call answers false and a start-up that asks
    // once reports it once.
    EXPECT_TRUE(manager->TakeDeferredLoadFailure());
    EXPECT_FALSE(manager->TakeDeferredLoadFailure());

    // A later load reports at once and still changes nothing.
    manager->Load();
    EXPECT_GE(faults_.ReportedCount(), 1u);
    // The failure was already reported by Load itself, and deferring it too would report it twice.
    EXPECT_FALSE(manager->TakeDeferredLoadFailure());
    EXPECT_EQ(broken, root_.ReadFile(SettingsPath()));
    EXPECT_EQ(1, manager->GetLogLevel());
}

TEST_F(LoggerSettingXmlManagerTest, OtherRootElementIsNotReadAndCountsAsLoadFailure) {
    // Well-formed XML with a familiar element inside, so only the name of the root can be the
    // reason for refusing it.
    const std::string other = "<?xml version=\"1.0\"?>\n<Settings><LogLevel>3</LogLevel></Settings>\n";
    WriteSettings(other);
    Manager* manager = Manager::GetInstance();
    EXPECT_EQ(1, manager->GetLogLevel());
    EXPECT_EQ(kExpectedDefaults, manager->GetAllValues());
    // A file that belongs to something else is left alone, just like a malformed one.
    EXPECT_EQ(other, root_.ReadFile(SettingsPath()));
    EXPECT_TRUE(manager->TakeDeferredLoadFailure());
}

TEST_F(LoggerSettingXmlManagerTest, UnwritableFolderAtStartKeepsDefaultsAndDefersTheReport) {
    // The folder is broken before the reset, so the next construction finds no file and also fails
    // to create one.
    BreakSettingsFolder();
    TestRoot::ResetSingletons();
    const std::size_t reported_before = faults_.ReportedCount();
    Manager* manager = Manager::GetInstance();
    // The failed save does not cost the defaults: the manager is usable with the full set in
    // memory.
    EXPECT_EQ(kExpectedDefaults, manager->GetAllValues());
    EXPECT_EQ(reported_before, faults_.ReportedCount());
    // A file that could not be created is announced through the same deferred flag as one that
    // could not be read.
    EXPECT_TRUE(manager->TakeDeferredLoadFailure());
    EXPECT_FALSE(manager->TakeDeferredLoadFailure());
}

TEST_F(LoggerSettingXmlManagerTest, PartialFileOverlaysDefaultsAndUnknownElementsAreWrittenBack) {
    // One known key and one the manager has no default for. The many keys left out must come from
    // the defaults.
    const std::string content = Document(Element("LogLevel", "3") + Element("VendorTuning", "x y"));
    WriteSettings(content);
    Manager* manager = Manager::GetInstance();

    EXPECT_EQ(3, manager->GetLogLevel());
    EXPECT_EQ("/media/sdcard", manager->GetSdcardPath());
    // LogLevel came from the file, but this key is missing there. The default text 120 still
    // passes through the getter and is multiplied by 1000.
    EXPECT_EQ(120000, manager->GetAfterSummaryCloudSendInterval());
    // GetValue hands out the stored text, also for a key that no getter knows.
    EXPECT_EQ("x y", manager->GetValue("VendorTuning"));
    // Reading alone does not rewrite the file.
    EXPECT_EQ(content, root_.ReadFile(SettingsPath()));

    // Changing one key writes the complete set, so the file grows from two entries to the defaults
    // plus VendorTuning. An element the manager does not know must survive that rewrite.
    ASSERT_TRUE(manager->SetValue("EnableRawDataLog", "1"));
    std::map<std::string, std::string> expected = kExpectedDefaults;
    expected["LogLevel"] = "3";
    expected["VendorTuning"] = "x y";
    expected["EnableRawDataLog"] = "1";
    EXPECT_EQ(expected, ReadEntries(SettingsPath()));
}

TEST_F(LoggerSettingXmlManagerTest, LaterDuplicateWinsAndRefusedValuesStayInTheFileUntilSaved) {
    // LogLevel appears twice on purpose, with another element in between. The contact number 0
    // lies outside the range the load accepts.
    WriteSettings(Document(Element("LogLevel", "2") + Element("OVGRInputContactNumber", "0") +
                           Element("LogLevel", "4")));
    Manager* manager = Manager::GetInstance();
    EXPECT_EQ(4, manager->GetLogLevel());
    // Memory already has the default 2 while the file still shows 0: the load corrects only its
    // own copy.
    EXPECT_EQ("2", manager->GetValue("OVGRInputContactNumber"));
    EXPECT_EQ("0", ReadEntries(SettingsPath())["OVGRInputContactNumber"]);

    // Saving writes the values in memory, so the correction reaches the file only here.
    ASSERT_TRUE(manager->Save());
    EXPECT_EQ("2", ReadEntries(SettingsPath())["OVGRInputContactNumber"]);
}

// kFile puts the text into the file, where the load check sees it. kSet passes it to SetValue,
// which does not check ranges and leaves only the getter to correct it.
enum class Via { kFile, kSet };

// The getter's answer is held as a double, which represents the integer and boolean answers in the
// table exactly. replaced_at_load describes the stored text only, so a row with false may still
// expect the default from its getter. An example is WatchdogFileUpdateInterval with 0 in the file:
// the text stays "0" and the getter answers 30.
struct RangeCase {
    const char* key;
    Via via;
    const char* text;
    std::function<double(Manager*)> getter;
    double expected;
    bool replaced_at_load;  // the stored text became the default
};

// Load checks and getter clamps. A value set at run time is never checked,
// only clamped by its getter.
const std::vector<RangeCase> kRangeCases = {
    {"WatchdogFileUpdateInterval", Via::kFile, "010", [](Manager* m) { return m->GetWatchdogFileUpdateInterval(); }, 8, false},
    {"WatchdogFileUpdateInterval", Via::kFile, "0x1E", [](Manager* m) { return m->GetWatchdogFileUpdateInterval(); }, 30, false},
    {"WatchdogFileUpdateInterval", Via::kFile, "30x", [](Manager* m) { return m->GetWatchdogFileUpdateInterval(); }, 30, true},
    {"WatchdogFileUpdateInterval", Via::kSet, "30x", [](Manager* m) { return m->GetWatchdogFileUpdateInterval(); }, 30, false},
    {"WatchdogFileUpdateInterval", Via::kFile, "-1", [](Manager* m) { return m->GetWatchdogFileUpdateInterval(); }, 30, true},
    {"WatchdogFileUpdateInterval", Via::kFile, "0", [](Manager* m) { return m->GetWatchdogFileUpdateInterval(); }, 30, false},
    {"OVGRInputContactNumber", Via::kFile, "0", [](Manager* m) { return m->GetOVGRInputContactNumber(); }, 2, true},
    {"OVGRInputContactNumber", Via::kSet, "0", [](Manager* m) { return m->GetOVGRInputContactNumber(); }, 0, false},
    {"OVGRInputContactNumber", Via::kFile, "9", [](Manager* m) { return m->GetOVGRInputContactNumber(); }, 2, true},
    {"OVGRInputContactNumber", Via::kSet, "9", [](Manager* m) { return m->GetOVGRInputContactNumber(); }, 2, false},
    {"OVGRInputContactNumber", Via::kFile, "8", [](Manager* m) { return m->GetOVGRInputContactNumber(); }, 8, false},
    {"RPRInputContactNumber", Via::kFile, "0", [](Manager* m) { return m->GetRPRInputContactNumber(); }, 3, true},
    {"UPRInputContactNumber", Via::kFile, "9", [](Manager* m) { return m->GetUPRInputContactNumber(); }, 4, true},
    {"UPRInputContactNumber", Via::kSet, "-1", [](Manager* m) { return m->GetUPRInputContactNumber(); }, 4, false},
    {"AfterSummaryCloudSendInterval", Via::kFile, "301", [](Manager* m) { return m->GetAfterSummaryCloudSendInterval(); }, 120000, true},
    {"AfterSummaryCloudSendInterval", Via::kSet, "301", [](Manager* m) { return m->GetAfterSummaryCloudSendInterval(); }, 120000, false},
    {"AfterSummaryCloudSendInterval", Via::kFile, "300", [](Manager* m) { return m->GetAfterSummaryCloudSendInterval(); }, 300000, false},
    {"AfterSummaryCloudSendInterval", Via::kFile, "0", [](Manager* m) { return m->GetAfterSummaryCloudSendInterval(); }, 0, false},
    {"SelfConsumptionAnalogMonitoringSendProhibitedTime", Via::kFile, "509", [](Manager* m) { return m->GetSelfConsumptionAnalogMonitoringSendProhibitedTime(); }, 500, false},
    {"SelfConsumptionAnalogMonitoringSendProhibitedTime", Via::kFile, "510", [](Manager* m) { return m->GetSelfConsumptionAnalogMonitoringSendProhibitedTime(); }, 200, false},
    {"SelfConsumptionAnalogMonitoringSendProhibitedTime", Via::kFile, "-5", [](Manager* m) { return m->GetSelfConsumptionAnalogMonitoringSendProhibitedTime(); }, 0, false},
    {"SelfConsumptionAnalogMonitoringSendProhibitedTime", Via::kFile, "-10", [](Manager* m) { return m->GetSelfConsumptionAnalogMonitoringSendProhibitedTime(); }, 200, false},
    {"SelfConsumptionAnalogDeadRatio", Via::kFile, "0.125", [](Manager* m) { return m->GetSelfConsumptionAnalogDeadRatio(); }, 0.13, false},
    {"SelfConsumptionAnalogDeadRatio", Via::kFile, "1.004", [](Manager* m) { return m->GetSelfConsumptionAnalogDeadRatio(); }, 1.0, false},
    {"SelfConsumptionAnalogDeadRatio", Via::kFile, "1.006", [](Manager* m) { return m->GetSelfConsumptionAnalogDeadRatio(); }, 0.0, false},
    {"SelfConsumptionAnalogDeadRatio", Via::kFile, "half", [](Manager* m) { return m->GetSelfConsumptionAnalogDeadRatio(); }, 0.0, false},
    {"SelfConsumptionAnalogDeadRatio", Via::kFile, "nan", [](Manager* m) { return m->GetSelfConsumptionAnalogDeadRatio(); }, 0.0, false},
    {"SelfConsumptionAnalogIntervalRatio", Via::kFile, "0.96", [](Manager* m) { return m->GetSelfConsumptionAnalogIntervalRatio(); }, 1.0, false},
    {"SelfConsumptionAnalogIntervalRatio", Via::kFile, "0.94", [](Manager* m) { return m->GetSelfConsumptionAnalogIntervalRatio(); }, 2.0, false},
    {"SelfConsumptionAnalogIntervalRatio", Via::kFile, "10.04", [](Manager* m) { return m->GetSelfConsumptionAnalogIntervalRatio(); }, 10.0, false},
    {"SelfConsumptionAnalogUpRatio", Via::kFile, "0", [](Manager* m) { return m->GetSelfConsumptionAnalogUpRatio(); }, 5, false},
    {"SelfConsumptionAnalogUpRatio", Via::kFile, "101", [](Manager* m) { return m->GetSelfConsumptionAnalogUpRatio(); }, 5, false},
    {"SelfConsumptionAnalogPcsReleaseTime", Via::kFile, "301", [](Manager* m) { return m->GetSelfConsumptionAnalogPcsReleaseTime(); }, 60, false},
    {"SelfConsumptionAnalogLogOutputCycle", Via::kFile, "10001", [](Manager* m) { return m->GetSelfConsumptionAnalogLogOutputCycle(); }, 5000, false},
    {"RawDataLogMaxRollIndex", Via::kSet, "13", [](Manager* m) { return m->GetRawDataLogMaxRollIndex(); }, 12, false},
    {"RawDataLogMaxRollIndex", Via::kFile, "13", [](Manager* m) { return m->GetRawDataLogMaxRollIndex(); }, 12, false},
    {"RawDataLogMaxRollIndex", Via::kFile, "-1", [](Manager* m) { return m->GetRawDataLogMaxRollIndex(); }, 12, true},
    {"LoggerLogMaxRollIndex", Via::kFile, "-2", [](Manager* m) { return m->GetLoggerLogMaxRollIndex(); }, 12, true},
    {"LoggerLogMaxRollIndex", Via::kSet, "-2", [](Manager* m) { return m->GetLoggerLogMaxRollIndex(); }, 12, false},
    {"InfoLogMaxRollIndex", Via::kFile, "x", [](Manager* m) { return m->GetInfoLogMaxRollIndex(); }, 12, true},
    {"ErrorRateLogMaxRollIndex", Via::kFile, "-1", [](Manager* m) { return m->GetErrorRateLogMaxRollIndex(); }, 12, true},
    {"ErrorRateLogMaxRollIndex", Via::kSet, "-1", [](Manager* m) { return m->GetErrorRateLogMaxRollIndex(); }, -1, false},
    {"LoggerLogMaxBufferedSize", Via::kFile, "0", [](Manager* m) { return m->GetLoggerLogMaxBufferedSize(); }, 4096, true},
    {"LoggerLogMaxBufferedSize", Via::kSet, "0", [](Manager* m) { return m->GetLoggerLogMaxBufferedSize(); }, 4096, false},
    {"SummaryDBWriteInterval", Via::kFile, "0", [](Manager* m) { return m->GetSummaryDBWriteInterval(); }, 5, false},
    {"SummaryDBWriteInterval", Via::kFile, "-3", [](Manager* m) { return m->GetSummaryDBWriteInterval(); }, 5, true},
    {"CloudAccessTimeout", Via::kFile, "0", [](Manager* m) { return m->GetCloudAccessTimeout(); }, 20, false},
    {"CloudAccessTimeout", Via::kFile, "-1", [](Manager* m) { return m->GetCloudAccessTimeout(); }, 20, true},
    {"SummaryCloudSendInterval", Via::kFile, "-1", [](Manager* m) { return m->GetSummaryCloudSendInterval(); }, 10, true},
    {"UnsentDataMaxCount", Via::kFile, "-1", [](Manager* m) { return m->GetUnsentDataMaxCount(); }, 5000, true},
    {"OutputControlHistoryRetensionCycle", Via::kFile, "-1", [](Manager* m) { return m->GetOutputControlHistoryRetensionCycle(); }, 365, true},
    {"OvgrRprHistoryRetensionCycle", Via::kFile, "-1", [](Manager* m) { return m->GetOvgrRprHistoryRetensionCycle(); }, 365, true},
    {"SummaryDataRetentionCycle", Via::kFile, "-1", [](Manager* m) { return m->GetSummaryDataRetentionCycle(); }, 90, true},
    {"SutatusLogRetentionCycle", Via::kFile, "-1", [](Manager* m) { return m->GetSutatusLogRetentionCycle(); }, 90, true},
    {"ApiRetryCount", Via::kFile, "", [](Manager* m) { return m->GetApiRetryCount(); }, 3, true},
    {"ApiRetryInterval", Via::kFile, "99999999999", [](Manager* m) { return m->GetApiRetryInterval(); }, 100, true},
    {"SelfConsumptionPcsRateResetInterval", Via::kFile, "9", [](Manager* m) { return m->GetSelfConsumptionPcsRateResetInterval(); }, 60, true},
    {"SelfConsumptionPcsRateResetInterval", Via::kFile, "601", [](Manager* m) { return m->GetSelfConsumptionPcsRateResetInterval(); }, 60, true},
    {"SelfConsumptionPcsRateResetInterval", Via::kSet, "9", [](Manager* m) { return m->GetSelfConsumptionPcsRateResetInterval(); }, 60, false},
    {"OutputControlIntervalCount", Via::kFile, "361", [](Manager* m) { return m->GetOutputControlIntervalCount(); }, 5, true},
    {"OutputControlIntervalCount", Via::kFile, "0", [](Manager* m) { return m->GetOutputControlIntervalCount(); }, 5, true},
    {"OutputControlIntervalCount", Via::kSet, "0", [](Manager* m) { return m->GetOutputControlIntervalCount(); }, 0, false},
    {"OutputControlCommunicationErrorCount", Via::kFile, "10000", [](Manager* m) { return m->GetOutputControlCommunicationErrorCount(); }, 3, true},
    {"PurchaseMeterFrozenCount", Via::kFile, "1", [](Manager* m) { return m->GetPurchaseMeterFrozenCount(); }, 5, true},
    {"PurchaseMeterFrozenCount", Via::kSet, "101", [](Manager* m) { return m->GetPurchaseMeterFrozenCount(); }, 5, false},
    {"PurchaseMeterFrozenCount", Via::kFile, "100", [](Manager* m) { return m->GetPurchaseMeterFrozenCount(); }, 100, false},
    {"PurchaseMeterFrozenRateChange", Via::kFile, "0", [](Manager* m) { return m->GetPurchaseMeterFrozenRateChange(); }, 5, true},
    {"PurchaseMeterFrozenRateChange", Via::kSet, "101", [](Manager* m) { return m->GetPurchaseMeterFrozenRateChange(); }, 5, false},
    {"SyncDeviceSettingXmlWaitTime", Via::kFile, "-1", [](Manager* m) { return m->GetSyncDeviceSettingXmlWaitTime(); }, 30, false},
    {"SummaryCloudSendSummaryCount", Via::kFile, "0", [](Manager* m) { return m->GetSummaryCloudSendSummaryCount(); }, 2, false},
    {"MWChannelCloseTimeout", Via::kFile, "-1", [](Manager* m) { return m->GetMWChannelCloseTimeout(); }, 20000, false},
    {"DeviceDefinitionVariableMax", Via::kFile, "0", [](Manager* m) { return m->GetDeviceDefinitionVariableMax(); }, 10000, true},
    {"DeviceDefinitionVariableMax", Via::kFile, "1000001", [](Manager* m) { return m->GetDeviceDefinitionVariableMax(); }, 10000, true},
    {"DeviceDefinitionVariableMax", Via::kSet, "0", [](Manager* m) { return m->GetDeviceDefinitionVariableMax(); }, 10000, false},
    {"SendUseThresholdInterval", Via::kFile, "-1", [](Manager* m) { return m->GetSendUseThresholdInterval(); }, 5, false},
    {"LogLevel", Via::kFile, "high", [](Manager* m) { return m->GetLogLevel(); }, 1, false},
    {"EnableInfoLog", Via::kFile, "-1", [](Manager* m) { return m->IsEnableInfoLog(); }, 0, false},
    {"EnableLogBufferedIO", Via::kFile, "-1", [](Manager* m) { return m->IsEnableLogBufferedIO(); }, 1, false},
};

TEST_F(LoggerSettingXmlManagerTest, LoadChecksAndGetterClamps) {
    // Numbers follow C prefixes: "010" is octal and gives 8, "0x1E" gives 30. The send-prohibited
    // time is cut to tens before its limits of 0 and 500 apply, so 509 gives 500 and -5 gives 0,
    // while 510 and -10 fall back to 200. The dead ratio is rounded to hundredths first: 1.004
    // becomes 1.0 and is kept, 1.006 becomes 1.01 and falls back to 0. The interval ratio is
    // rounded to tenths, so 0.96 is taken as 1.0 and 0.94 falls back to 2.0.
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(std::string(c.key) + (c.via == Via::kFile ? " in file: \"" : " set: \"") + c.text + "\"");
        // The rows share one fixture, so each has to drop the instance and the file of the row
        // before it.
        Manager::ResetInstanceForTest();
        // Without this a kSet row would start from the text the previous row left in the file and
        // not from the defaults.
        std::filesystem::remove(SettingsPath());
        // Must happen before GetInstance, which loads the file. For a kSet row there is no file,
        // and GetInstance creates one with the defaults.
        if (c.via == Via::kFile) root_.WriteFile(SettingsPath(), Document(Element(c.key, c.text)));
        Manager* manager = Manager::GetInstance();
        if (c.via == Via::kSet) {
            // SetValue has to succeed even for text outside the range, such as contact number 9,
            // or the row would not reach the getter's own correction.
            ASSERT_TRUE(manager->SetValue(c.key, c.text));
        }

        // Getters do not all correct the same way. After SetValue, contact number 9 gives the
        // default 2 but 0 is passed through, and ErrorRateLogMaxRollIndex even answers -1. Of the
        // switches, EnableInfoLog takes -1 as off and EnableLogBufferedIO takes it as on.
        const double got = c.getter(manager);
        // A tolerance is used because rounded ratios such as 0.13 have no exact binary form. For
        // integer answers it still amounts to equality.
        EXPECT_NEAR(c.expected, got, 1e-9);
        // The stored text tells the two mechanisms apart: the default text means that the load
        // replaced it, the original text means that only the getter intervened. The default map is
        // consulted only for replaced rows.
        EXPECT_EQ(c.replaced_at_load ? kExpectedDefaults.at(c.key) : std::string(c.text), manager->GetValue(c.key));
    }
}

TEST_F(LoggerSettingXmlManagerTest, ValidateValueChecksOnlyKeysWithALoadCheck) {
    Manager* manager = Manager::GetInstance();
    // SetValue keeps the 0 although a load would have replaced it, which gives ValidateValue
    // something to correct.
    ASSERT_TRUE(manager->SetValue("OVGRInputContactNumber", "0"));
    // This key has no load check, so a negative rate is a legal stored value and must survive the
    // validation.
    ASSERT_TRUE(manager->SetValue("OutputControlRaiseRate", "-9"));
    manager->ValidateValue("OVGRInputContactNumber");
    manager->ValidateValue("OutputControlRaiseRate");
    // An empty key is simply passed over. The two expectations below show that the call disturbed
    // nothing.
    manager->ValidateValue("");
    // The validation works on the value in memory and puts the default in place of the refused
    // one.
    EXPECT_EQ("2", manager->GetValue("OVGRInputContactNumber"));
    EXPECT_EQ("-9", manager->GetValue("OutputControlRaiseRate"));
}

TEST_F(LoggerSettingXmlManagerTest, SetValueRefusesBadKeysAndValuesWithoutTouchingAnything) {
    Manager* manager = Manager::GetInstance();
    // Both snapshots are needed because a refusal could leave memory intact and still rewrite the
    // file, or the reverse.
    const std::string file_before = root_.ReadFile(SettingsPath());
    const auto values_before = manager->GetAllValues();

    // The fields are std::string so that a value can contain a zero byte. A const char* would end
    // at it and turn the refused value into a plain "1".
    struct Refusal {
        std::string key;
        std::string value;
    };
    // A key becomes an element name, so it must not be empty, start with a digit, dash or dot, or
    // contain blanks, slashes or angle brackets. Values have to be valid UTF-8 that XML can carry:
    // E9 alone is an unfinished sequence, ED A0 80 encodes a surrogate, EF BF BF is U+FFFF, and 01
    // is a control character. The delete character 7F is refused as well, and so is an empty
    // value.
    const std::vector<Refusal> refusals = {
        {"", "1"},           {"LogLevel", ""},   {"a b", "1"},        {"1abc", "1"},
        {"x/y", "1"},        {"-lead", "1"},     {"<LogLevel>", "1"}, {"LogLevel", std::string("1\x01", 2)},
        {"Key\xC3\xA9", "1"}, {".dot", "1"},
        // Values the file could only hold cleaned.
        {"LogLevel", std::string("1\0", 2)}, {"Vendor", "caf\xE9"}, {"Vendor", "\xED\xA0\x80"},
        {"Vendor", "\xEF\xBF\xBF"}, {"Vendor", "a\x7F"},
        // Who may reach the HTTP server is the file's alone.
        {"LocalHttpServerBindAddress", "0.0.0.0"}, {"LocalHttpServerAllowedNetworks", "0.0.0.0/0"},
        {"LocalHttpServerNames", "evil.example"}, {"LocalHttpServerMaxBodySize", "2000000000"},
        {"LocalHttpServerTestPort", "80"},
    };
    for (const Refusal& r : refusals) {
        // The trace prints key and value, since several refusals share the same key.
        SCOPED_TRACE("key \"" + r.key + "\" value \"" + r.value + "\"");
        EXPECT_FALSE(manager->SetValue(r.key, r.value));
    }
    // Compared after the whole list, so one accepted or half-applied change among the rows is
    // enough to fail here.
    EXPECT_EQ(values_before, manager->GetAllValues());
    EXPECT_EQ(file_before, root_.ReadFile(SettingsPath()));
}

TEST_F(LoggerSettingXmlManagerTest, SetValueStoresNewKeysAndTextsThatNeedEscaping) {
    Manager* manager = Manager::GetInstance();
    // A key without a default reads as empty text and not as an error.
    EXPECT_EQ("", manager->GetDeviceSerialPrefix());
    ASSERT_TRUE(manager->SetValue("DeviceSerialPrefix", "TZ-"));
    // The key uses the characters allowed besides letters and digits: a leading underscore, a dot
    // and a dash. The value contains the five characters that XML has predefined escapes for.
    ASSERT_TRUE(manager->SetValue("_Vendor.Key-2", "a<b & \"c\" 'd' >"));

    EXPECT_EQ("TZ-", manager->GetDeviceSerialPrefix());
    const auto entries = ReadEntries(SettingsPath());
    EXPECT_EQ("TZ-", entries.at("DeviceSerialPrefix"));
    // ReadEntries parses the file, so equality here means that the text was escaped on writing and
    // is restored by an ordinary XML reader.
    EXPECT_EQ("a<b & \"c\" 'd' >", entries.at("_Vendor.Key-2"));

    // And they come back on the next start.
    TestRoot::ResetSingletons();
    // The pointer has to be fetched again, because the earlier one belongs to the instance that
    // was just dropped.
    manager = Manager::GetInstance();
    EXPECT_EQ("a<b & \"c\" 'd' >", manager->GetValue("_Vendor.Key-2"));
    EXPECT_EQ("TZ-", manager->GetDeviceSerialPrefix());
}

TEST_F(LoggerSettingXmlManagerTest, FailedSaveReturnsFalseAndKeepsTheOldValue) {
    Manager* manager = Manager::GetInstance();
    // A value other than the default, so that the check at the end can tell keeping the old value
    // from falling back to the default 1.
    ASSERT_TRUE(manager->SetValue("LogLevel", "2"));
    BreakSettingsFolder();

    // The value itself would be accepted. It fails only because it cannot be written, and memory
    // must then not run ahead of the file.
    EXPECT_FALSE(manager->SetValue("LogLevel", "5"));
    // A new key has no old value to return to, so undoing the change means removing the entry
    // again.
    EXPECT_FALSE(manager->SetValue("BrandNewKey", "1"));
    EXPECT_FALSE(manager->Save());

    EXPECT_EQ(2, manager->GetLogLevel());
    // Counts the entry and does not read it, because GetValue could not tell an absent key from an
    // empty one.
    EXPECT_EQ(0u, manager->GetAllValues().count("BrandNewKey"));
    // Unlike a failure during construction, a failed save at run time is reported as a fault at
    // once.
    EXPECT_GE(faults_.ReportedCount(), 1u);
}

TEST_F(LoggerSettingXmlManagerTest, LoadFromFileReadsAnotherFileOrSavesWhenItIsMissing) {
    Manager* manager = Manager::GetInstance();
    const std::string other = root_.Path() + "/other.xml";
    // Three kinds of entry: one that is taken over, one outside its range, and one that another
    // file is not allowed to change.
    root_.WriteFile(other, Document(Element("LogLevel", "4") + Element("OVGRInputContactNumber", "12") +
                                    Element("LocalHttpServerAllowedNetworks", "0.0.0.0/0")));

    manager->LoadFromFile(other);
    EXPECT_EQ(4, manager->GetLogLevel());
    // The load check applies to any file read: 12 is above the highest contact number 8 and
    // becomes the default 2.
    EXPECT_EQ("2", manager->GetValue("OVGRInputContactNumber"));
    // The networks allowed to reach the HTTP server do not change with a file read from elsewhere,
    // although the file's LogLevel was taken.
    EXPECT_EQ(kExpectedDefaults.at("LocalHttpServerAllowedNetworks"), manager->GetLocalHttpServerAllowedNetworks());
    // Reading another file changes memory only. The settings file still has the 1 it was created
    // with.
    EXPECT_EQ("1", ReadEntries(SettingsPath()).at("LogLevel"));

    // Removed so that finding the file again below proves that the next call wrote it.
    std::filesystem::remove(SettingsPath());
    // With the named file missing, the values in memory are saved, and they go to the settings
    // path and not to the path that was asked for.
    manager->LoadFromFile(root_.Path() + "/missing.xml");
    EXPECT_EQ("4", ReadEntries(SettingsPath()).at("LogLevel"));
    EXPECT_FALSE(std::filesystem::exists(root_.Path() + "/missing.xml"));
}

// Each thread writes a key of its own, and every write saves the complete set. A save built from
// an outdated copy would bring back an older value of another thread's key or drop the key, which
// the comparison at the end would show.
TEST_F(LoggerSettingXmlManagerTest, ConcurrentSetValuesLeaveTheLatestOfEveryKeyInTheFile) {
    Manager* manager = Manager::GetInstance();
    constexpr int kThreads = 6;
    constexpr int kRounds = 15;
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads touch the same element and no lock is needed. The
    // counters are read only after the join.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        // failures is captured by reference and outlives them through the join.
        threads.emplace_back([manager, t, &failures] {
            // The loop includes kRounds, so each thread makes 16 writes, 0 to 15, and the last
            // value is kRounds itself.
            for (int round = 0; round <= kRounds; ++round) {
                if (!manager->SetValue("Thread" + std::to_string(t), std::to_string(round))) ++failures[t];
                // Readers run alongside the writers.
                if (manager->GetLogLevel() != 1) ++failures[t];
            }
        });
    }
    // Joining makes the last writes of the threads visible here and ends access to the counters
    // before they are checked.
    for (std::thread& thread : threads) thread.join();

    const auto entries = ReadEntries(SettingsPath());
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(0, failures[t]);
        // File and memory are both expected to hold 15 for each thread: the last write of a thread
        // must not be overtaken in the file by a save that began earlier.
        EXPECT_EQ(std::to_string(kRounds), entries.at("Thread" + std::to_string(t)));
        EXPECT_EQ(std::to_string(kRounds), manager->GetValue("Thread" + std::to_string(t)));
    }
    // Covers the keys no thread touched too, so a rewrite that lost a default would be noticed.
    EXPECT_EQ(manager->GetAllValues(), entries);
}

// What the foundation uses (log files, storage card, watchdog, package list,
// file transfer) reaches it at every load and change, with the getters' rules.
TEST_F(LoggerSettingXmlManagerTest, ValuesReachTheFoundationAtLoadAndChange) {
    // The foundation's own defaults are those of the file.
    Manager::GetInstance();
    // Compares the values passed on after a start without a file with default-constructed ones. If
    // a default changes on one side only, this fails.
    EXPECT_TRUE(FoundationSettings::Get() == FoundationSettings::Values());

    // Four different situations: a plain value, an empty text for a key without a load check, a
    // number the load replaces, and a path.
    WriteSettings(Document(Element("LogLevel", "3") + Element("SFTPPass", "") + Element("InfoLogMaxRollIndex", "-4") +
                           Element("SdcardPath", "/mnt/card")));
    Manager* manager = Manager::GetInstance();
    FoundationSettings::Values pushed = FoundationSettings::Get();
    EXPECT_EQ(pushed.log_level, 3);
    // An empty password from the file is passed on as empty and not exchanged for the default,
    // although SetValue refuses empty values.
    EXPECT_EQ(pushed.sftp_pass, "");
    // Compared with the getter and not with a literal, because the foundation has to receive the
    // corrected number and not the -4 from the file.
    EXPECT_EQ(pushed.info_log_max_roll_index, manager->GetInfoLogMaxRollIndex());
    EXPECT_EQ(pushed.sdcard_path, "/mnt/card");

    ASSERT_TRUE(manager->SetValue("OrvalenWatchdogFilePath", "/mnt/x/orvl"));
    // The text 0 is stored as it is, but the getter answers 30 for it, and that answer is what the
    // foundation must get.
    ASSERT_TRUE(manager->SetValue("WatchdogFileUpdateInterval", "0"));
    // pushed is a copy, so it has to be fetched again to show the changes.
    pushed = FoundationSettings::Get();
    EXPECT_EQ(pushed.watchdog_file_path, "/mnt/x/orvl");
    EXPECT_EQ(pushed.watchdog_file_update_interval, manager->GetWatchdogFileUpdateInterval());

    // A refused change pushes nothing.
    BreakSettingsFolder();
    // The key and value are acceptable, so the broken folder is what makes this fail. The level
    // must stay at 3 in the foundation as well.
    EXPECT_FALSE(manager->SetValue("LogLevel", "0"));
    EXPECT_EQ(FoundationSettings::Get().log_level, 3);

    manager->SetDefaults();
    // The password had been loaded as empty, so equality with the built-in default shows that
    // SetDefaults passes its values on too.
    EXPECT_EQ(FoundationSettings::Get().sftp_pass, FoundationSettings::Values().sftp_pass);
}

TEST_F(LoggerSettingXmlManagerTest, ResetInstanceForgetsValuesSetInMemory) {
    Manager* manager = Manager::GetInstance();
    // Starts from the defaults so that LogLevel is the one value that differs before the reset.
    manager->SetDefaults();
    ASSERT_TRUE(manager->SetValue("LogLevel", "3"));
    // SetValue has just written 3 to the file. Left in place, the file would give the new instance
    // that 3 again, and the test could not tell it from a value kept in memory.
    std::filesystem::remove(SettingsPath());

    Manager::ResetInstanceForTest();
    // A new instance without a file starts from the defaults and writes them out again.
    EXPECT_EQ(1, Manager::GetInstance()->GetLogLevel());
    EXPECT_EQ(kExpectedDefaults, Manager::GetInstance()->GetAllValues());
}

TEST_F(LoggerSettingXmlManagerTest, PasswordValueNeverReachesTheLog) {
    const std::string secret = "Pw-7f3c-unlikely";
    // Level 0 lets the detailed lines into the log too, and contact number 0 forces a warning
    // during the load, so there is output to search.
    WriteSettings(Document(Element("LogLevel", "0") + Element("SFTPPass", secret) +
                           Element("OVGRInputContactNumber", "0") + Element("SFTPUserName", "x")));
    Manager* manager = Manager::GetInstance();
    // Opened after the manager has loaded, so that level 0 from the file has already been passed
    // on to the foundation.
    LoggerLog::Init();
    // ASSERT_FALSE leaves the test function at once, and the destructor then still closes the log.
    // On the normal path Close runs a second time here, after the explicit call below.
    struct CloseLog {
        ~CloseLog() { LoggerLog::Close(); }
    } close_log;
    const std::string log_path = LoggerLog::GetFilePath();
    ASSERT_FALSE(log_path.empty());

    // Every path of the class that logs or fails, with the secret around.
    manager->Load();
    // The variants are made by appending to the same text, so the one search at the end finds any
    // of them.
    EXPECT_TRUE(manager->SetValue("SFTPPass", secret + "2"));
    // The blank makes the key invalid, which takes the refusal path while a password is the value.
    EXPECT_FALSE(manager->SetValue("SFTP Pass", secret));
    EXPECT_EQ(secret + "2", manager->GetSFTPPass());
    BreakSettingsFolder();
    // From here on the saves fail, so the lines written for a failed change and a failed save are
    // searched as well.
    EXPECT_FALSE(manager->SetValue("SFTPPass", secret + "3"));
    EXPECT_FALSE(manager->Save());
    // Closing writes out what is still buffered. Read before that, the file could lack exactly the
    // lines under test.
    LoggerLog::Close();

    const std::string log = root_.ReadFile(log_path);
    // Shows that the lines of this class really reached the file. An empty log would pass the next
    // check without proving anything.
    EXPECT_NE(std::string::npos, log.find("OVGRInputContactNumber value is out of range."));
    EXPECT_EQ(std::string::npos, log.find(secret));
}

}  // namespace
}  // namespace orvf

namespace orvf {
namespace {

// Every key the HTTP server may change, with values its rule takes and
// values it refuses: the rule the load applies to the keys it checks. A new
// tunable key needs its row here.
TEST(LoggerSettingValueRuleTest, EveryTunableKeyHasItsRule) {
    // accepted and refused hold the edges of each rule, such as 10 and 600 against 9 and 601 for
    // SelfConsumptionPcsRateResetInterval.
    struct Row {
        const char* key;
        std::vector<std::string> accepted;
        std::vector<std::string> refused;
    };
    // Refused by every numeric rule: no number, line ends, blanks, too long,
    // beyond 32 bits.
    const std::vector<std::string> never = {"abc", "3\r\n", "\r\n3", " 3", "3 ", "", "99999999999",
                                            std::string(5000, '7'), "0000000000000000000000000000000001"};
    // The largest signed 32-bit number. A rule without an upper limit of its own has to take it,
    // while 99999999999 is refused.
    const std::string big = "2147483647";
    // The change rule judges the text and is not the getter's correction: a LoggerLogMaxRollIndex
    // of 13 is accepted here, although the getter table above shows the limit of 12 for
    // RawDataLogMaxRollIndex. Ratios are judged after rounding to tenths, so 10.04 counts as 10.0
    // and passes while 10.05 is refused. The rule is also wider than the load check: the load
    // leaves a LogLevel of "high" in place, but a change to it is refused.
    const Row rows[] = {
        {"ApiRetryCount", {"0", "3", big, "0x10", "010"}, {"-1", "-5"}},
        {"ApiRetryInterval", {"0", "100"}, {"-1"}},
        {"SummaryDataRetentionCycle", {"0", "90"}, {"-1"}},
        {"SutatusLogRetentionCycle", {"0", "90"}, {"-1"}},
        {"LoggerLogMaxRollIndex", {"0", "12", "13"}, {"-1"}},
        {"RawDataLogMaxRollIndex", {"0", "12", "13"}, {"-1"}},
        {"AfterSummaryCloudSendInterval", {"0", "120", "300"}, {"-1", "301"}},
        {"CloudAccessTimeout", {"0", "20"}, {"-1"}},
        {"UnsentDataMaxCount", {"0", "5000"}, {"-1"}},
        {"InfoLogMaxRollIndex", {"0", "12"}, {"-1"}},
        {"SummaryCloudSendInterval", {"0", "10"}, {"-1"}},
        {"SummaryDBWriteInterval", {"0", "5"}, {"-1"}},
        {"WatchdogFileUpdateInterval", {"0", "30"}, {"-1"}},
        {"OutputControlHistoryRetensionCycle", {"0", "365"}, {"-1"}},
        {"OvgrRprHistoryRetensionCycle", {"0", "365"}, {"-1"}},
        {"SelfConsumptionPcsRateResetInterval", {"10", "60", "600"}, {"9", "601"}},
        {"OutputControlIntervalCount", {"1", "360"}, {"0", "361"}},
        {"OutputControlCommunicationErrorCount", {"1", "9999"}, {"0", "10000"}},
        {"PurchaseMeterFrozenCount", {"2", "5", "100"}, {"1", "101"}},
        {"PurchaseMeterFrozenRateChange", {"1", "5", "100"}, {"0", "101"}},
        {"LoggerLogMaxBufferedSize", {"1", "4096"}, {"0", "-1"}},
        {"ErrorRateLogMaxRollIndex", {"0", "12"}, {"-1"}},
        {"DeviceDefinitionVariableMax", {"1", "1000000"}, {"0", "1000001"}},
        {"LogLevel", {"0", "5"}, {"-1", "6"}},
        {"LoggerLogMaxFileSize", {"500KB", "1MB", "1GB", "4096", "2kb"}, {"0", "0KB", "2GB", "1MB/x", "1MBx", "KB"}},
        {"InfoLogMaxFileSize", {"500KB"}, {"0", "2GB"}},
        {"RawDataLogMaxFileSize", {"500KB"}, {"0", "2GB"}},
        {"ErrorRateLogMaxFileSize", {"500KB"}, {"0", "2GB"}},
        {"OutputScheduleLogMaxFileSize", {"500KB"}, {"0", "2GB"}},
        {"LoggerComLogMaxFileSize", {"500KB"}, {"0", "2GB"}},
        {"OutputScheduleLogMaxRollIndex", {"0", "12"}, {"-1"}},
        {"LoggerComLogMaxRollIndex", {"0", "12"}, {"-1"}},
        {"OutputScheduleLogMaxBufferedSize", {"1", "4096"}, {"0"}},
        {"OutputControlScheduleRetensionCycle", {"0", "90"}, {"-1"}},
        {"SyncDeviceSettingXmlWaitTime", {"0", "30"}, {"-1"}},
        {"SummaryCloudSendSummaryCount", {"1", "2"}, {"0"}},
        {"MWChannelCloseTimeout", {"0", "20000"}, {"-1"}},
        {"DisableTimeoutError", {"0", "1"}, {"2", "-1"}},
        {"SelfConsumptionAnalogIntervalRatio", {"1", "2.0", "0.96", "10.04"}, {"0.94", "10.05", "nan", "inf"}},
        {"SelfConsumptionAnalogLogOutputCycle", {"0", "10000"}, {"-1", "10001"}},
        {"SendUseThresholdInterval", {"0", "5"}, {"-1"}},
    };
    // Collects the keys of the rows, so that the loop over the manager's values can compare both
    // directions.
    std::set<std::string> keys;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        keys.insert(row.key);
        EXPECT_TRUE(LoggerSettingXmlManager::IsTunableKey(row.key));
        for (const std::string& value : row.accepted) EXPECT_TRUE(LoggerSettingXmlManager::IsValidValue(row.key, value)) << value;
        for (const std::string& value : row.refused) EXPECT_FALSE(LoggerSettingXmlManager::IsValidValue(row.key, value)) << value;
        // Applied to each row, including sizes, ratios and switches. The zero-padded text equals 1
        // as a number and is still refused, because the length of the text counts.
        for (const std::string& value : never) {
            // The message is cut to 40 characters, or the 5000-digit value would flood the output
            // of a failure.
            EXPECT_FALSE(LoggerSettingXmlManager::IsValidValue(row.key, value)) << value.substr(0, 40);
        }
    }

    // No other key of the file is tunable: paths, scripts, sockets, servers,
    // credentials, the contact wiring, who reaches the HTTP server.
    TestRoot root;
    // Compares having a row with being tunable for each key that has a default. A key made tunable
    // without a row fails here, as does a row whose key is no longer tunable. The local root is
    // needed because GetInstance creates the settings file.
    for (const auto& entry : LoggerSettingXmlManager::GetInstance()->GetAllValues()) {
        EXPECT_EQ(keys.count(entry.first) != 0, LoggerSettingXmlManager::IsTunableKey(entry.first)) << entry.first;
    }
    // The loop above reaches only keys present in memory. LocalHttpServerTestPort and Unknown have
    // no default and would escape it.
    for (const char* key : {"OVGRInputContactNumber", "LocalHttpServerMaxBodySize", "LocalHttpServerTestPort", "Unknown"}) {
        EXPECT_FALSE(LoggerSettingXmlManager::IsTunableKey(key)) << key;
    }
    // A key without a rule takes any value as far as the rule goes.
    EXPECT_TRUE(LoggerSettingXmlManager::IsValidValue("SFTPUserName", "any name"));
    // Drops the instance that was built on the local root before that root is destroyed at the end
    // of the test, as there is no fixture here to separate it from later tests.
    TestRoot::ResetSingletons();
}

// The load applies the same rule to the keys it checks: what a change over
// the HTTP server is refused, the file's value is replaced by the default.
TEST_F(LoggerSettingXmlManagerTest, TheLoadCheckIsTheChangeRule) {
    // One value ends in a line break, one exceeds 300, one starts with a blank, and one is 4096
    // with too many leading zeros.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"ApiRetryCount", "3\r\n"}, {"AfterSummaryCloudSendInterval", "301"}, {"OutputControlIntervalCount", " 7"},
        {"LoggerLogMaxBufferedSize", "0000000000000000000000000000000004096"}};
    std::string body;
    for (const auto& value : values) body += Element(value.first, value.second);
    WriteSettings(Document(body));
    Manager* manager = Manager::GetInstance();
    for (const auto& value : values) {
        // Asks the rule directly with the same text the load has just seen, so the two cannot
        // drift apart for these keys unnoticed.
        EXPECT_FALSE(Manager::IsValidValue(value.first, value.second)) << value.first;
        // Compares text and not numbers. For LoggerLogMaxBufferedSize this matters, because the
        // padded text and the default "4096" mean the same number.
        EXPECT_EQ(kExpectedDefaults.at(value.first), manager->GetValue(value.first)) << value.first;
    }
}

}  // namespace
}  // namespace orvf
