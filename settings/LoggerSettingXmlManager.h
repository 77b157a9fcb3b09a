#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/Singleton.h"

namespace orvf {

// The daemon's own tunables from LoggerSetting.xml: one flat map of key and
// value texts, filled with the defaults and overlaid with the file. Every
// subsystem reads its tunables through the typed getters below; each getter
// converts the stored text on every call and applies its own fallback and
// clamp, so values changed at run time are protected too.
//
// The map, its mutex and the save mutex are process-wide (one map however
// often the instance is rebuilt). The map mutex is never held while calling
// out (FileUtil, XmlNode, LoggerLog, the fault report); the save mutex
// serialises the changes that are written to the file, so the file always
// ends with the newest values.
class LoggerSettingXmlManager {
public:
    // The longest watchdog touch interval taken (one hour).
    static constexpr std::int32_t kMaxWatchdogIntervalSeconds = 3600;

    virtual ~LoggerSettingXmlManager();

    LoggerSettingXmlManager(const LoggerSettingXmlManager&) = delete;
    LoggerSettingXmlManager& operator=(const LoggerSettingXmlManager&) = delete;

    // Builds the instance on first use: defaults, then the file (or the file
    // is created from the defaults when missing). A failure met while
    // building is only remembered (see TakeDeferredLoadFailure).
    static LoggerSettingXmlManager* GetInstance();
    // Tests only: destroys the instance; the next GetInstance forgets every
    // value and builds a fresh one from the file.
    static void ResetInstanceForTest();

    // Puts the default of every known key into the map (replacing texts).
    void SetDefaults();
    // Reads LoggerSetting.xml over the current values, or writes it from the
    // current values when it does not exist.
    void Load();
    // The same reading the given file; when it does not exist the current
    // values are saved to LoggerSetting.xml instead. The keys only
    // LoggerSetting.xml sets (IsFileOnlyKey) are not read from another file.
    void LoadFromFile(const std::string& path);
    // Writes every entry to LoggerSetting.xml (mode 0600, atomic replace).
    // Returns whether the file was written.
    bool Save();

    // Stored text, empty when absent.
    std::string GetValue(const std::string& key);
    // Stores the value and saves the file. False, with nothing changed, for
    // an empty key or value, a key that is not an XML element name, a value
    // that is not clean text (TextCleaner) or holds DEL, or a failed save.
    bool SetValue(const std::string& key, const std::string& value);
    // The text as a whole number (automatic base); the default when the text
    // is empty, absent or not a whole number.
    std::int32_t GetIntValue(const std::string& key, std::int32_t default_value);
    // The text as a fraction; the default when empty, absent or not a number.
    double GetDoubleValue(const std::string& key, double default_value);
    // The load-time range check of the key: a refused value is replaced by
    // the key's default. Keys without a check are left alone.
    void ValidateValue(const std::string& key);
    // The rule of the key, shared by the load check and the changes made
    // over the HTTP server: the number form its getter reads (whole number,
    // fraction or size with unit), its range, at most 32 characters, no
    // blank or control character. Keys without a rule pass.
    static bool IsValidValue(const std::string& key, const std::string& value);
    // Whether the HTTP server may change the key: a level, size, interval,
    // count, retention or time-out with a rule; never one naming a path, a
    // script, a socket, a server, a credential or the contact wiring.
    static bool IsTunableKey(const std::string& key);

    // A copy of every entry, ordered by key (for the settings page).
    std::map<std::string, std::string> GetAllValues();
    // True once after the construction met a malformed or unwritable file;
    // the caller reports it when the logs are open.
    bool TakeDeferredLoadFailure();

    // Log files.
    std::int32_t GetLogLevel();
    bool IsEnableInfoLog();
    bool IsEnableLogBufferedIO();
    std::string GetLoggerLogMaxFileSize();
    std::int32_t GetLoggerLogMaxRollIndex();
    std::int32_t GetLoggerLogMaxBufferedSize();
    std::string GetInfoLogMaxFileSize();
    std::int32_t GetInfoLogMaxRollIndex();
    std::int32_t GetEnableRawDataLog();
    std::string GetRawDataLogMaxFileSize();
    std::int32_t GetRawDataLogMaxRollIndex();
    std::string GetErrorRateLogMaxFileSize();
    std::int32_t GetErrorRateLogMaxRollIndex();
    std::string GetOutputScheduleLogMaxFileSize();
    std::int32_t GetOutputScheduleLogMaxRollIndex();
    std::int32_t GetOutputScheduleLogMaxBufferedSize();
    bool IsOutputScheduleEnableLogBufferedIO();

    // Storage and retention.
    std::string GetSdcardPath();
    std::int32_t GetSummaryDBWriteInterval();
    std::int32_t GetOutputControlHistoryRetensionCycle();
    std::int32_t GetOvgrRprHistoryRetensionCycle();
    std::int32_t GetOutputControlScheduleRetensionCycle();
    std::int32_t GetSummaryDataRetentionCycle();
    std::int32_t GetSutatusLogRetentionCycle();

    // Watchdog, start-up files, scripts and sockets. Paths are logical; the
    // caller roots them (FileUtil::Rooted) where it opens them.
    std::string GetOrvalenWatchdogFilePath();
    // Seconds: 30 for 0 or less, at most kMaxWatchdogIntervalSeconds.
    std::int32_t GetWatchdogFileUpdateInterval();
    std::string GetFirstLoadSystemSettingXmlPath();
    std::string GetLoggerBootStatusFilePath();
    std::string GetIsUpdateFailedFilePath();
    std::string GetLoggerDefaultTime();
    std::string GetPostCloudCooperationScriptPath();
    std::string GetPackageListFilePath();
    std::string GetComSocketPath();
    // The user besides root that may serve ComSocketPath: a user name or a
    // decimal uid; "" (the default) is the daemon's own effective user.
    std::string GetComSocketPeerUser();
    std::string GetLoggerSocketPath();
    std::string GetOutputControlSocketPath();
    // The local socket of a simulated board (tools/board_sim) that stands in
    // for the board's libraries; "" (the default): the box has no such board
    // and contact and stop-command calls fail.
    std::string GetBoardSocketPath();
    // The user besides root that may stand at the other end of either
    // output-control socket: a user name or a uid; empty: our own user.
    std::string GetOutputControlSocketPeerUser();
    std::string GetDeviceSerialPrefix();

    // File transfer. The password is a secret: never log or show its value.
    std::string GetSFTPServerURL();
    std::string GetSFTPUserName();
    std::string GetSFTPPass();
    std::string GetSFTPOperationScriptPath();
    std::string GetFirstUpdateSFTPDeviceXmlPath();

    // Local HTTP server. These keys are read from the file only: SetValue
    // refuses them, so no request can widen who reaches the server.
    static bool IsFileOnlyKey(const std::string& key);
    // The address to listen on; "0.0.0.0" (every address) when empty.
    std::string GetLocalHttpServerBindAddress();
    // Comma-separated networks ("address/prefix") whose clients are served.
    std::string GetLocalHttpServerAllowedNetworks();
    // Comma-separated host names accepted in Host besides IP literals and
    // "localhost".
    std::string GetLocalHttpServerNames();
    // Largest POST body in bytes (1 KiB to 64 MiB; 8 MiB otherwise).
    std::int32_t GetLocalHttpServerMaxBodySize();
    // Tests only: the port to listen on instead of the fixed one (0: any
    // free port); -1 when the file sets none.
    std::int32_t GetLocalHttpServerTestPort();

    // Cloud server and upload.
    std::int32_t GetAfterSummaryCloudSendInterval();  // milliseconds
    std::int32_t GetUnsentDataMaxCount();
    std::int32_t GetSyncDeviceSettingXmlWaitTime();
    std::int32_t GetSummaryCloudSendSummaryCount();
    std::int32_t GetSummaryCloudSendInterval();
    std::int32_t GetApiRetryCount();
    std::int32_t GetApiRetryInterval();
    std::int32_t GetCloudAccessTimeout();
    std::int32_t GetMWChannelCloseTimeout();
    bool IsDisableTimeoutError();

    // Device definitions: the most variables a definition file may have
    // (1 to 1000000; 10000 outside that).
    std::int32_t GetDeviceDefinitionVariableMax();

    // Contact inputs (0 means not wired).
    std::int32_t GetOVGRInputContactNumber();
    std::int32_t GetRPRInputContactNumber();
    std::int32_t GetUPRInputContactNumber();

    // Self-consumption control.
    std::int32_t GetSelfConsumptionAnalogPcsReleaseTime();
    std::int32_t GetSelfConsumptionAnalogMonitoringSendProhibitedTime();
    double GetSelfConsumptionAnalogDeadRatio();
    unsigned int GetSelfConsumptionAnalogUpRatio();
    double GetSelfConsumptionAnalogIntervalRatio();
    std::int32_t GetSelfConsumptionPcsRateResetInterval();
    std::int32_t GetSelfConsumptionAnalogLogOutputCycle();
    std::int32_t GetSendUseThresholdInterval();

    // Output control.
    std::int32_t GetOutputControlRaiseRate();
    std::int32_t GetOutputControlLoweringRate();
    bool IsOutputControlTestMode();
    bool IsOutputControlScheduleCloudSend();
    std::int32_t GetOutputControlIntervalCount();
    std::int32_t GetOutputControlCommunicationErrorCount();

    // Purchase meters of both controls: a meter whose readings stay the same
    // for that many complete sets in a row (2 to 100; 5 outside) while the
    // output rate moved by at least that many percent (1 to 100; 5 outside)
    // counts as frozen.
    std::int32_t GetPurchaseMeterFrozenCount();
    std::int32_t GetPurchaseMeterFrozenRateChange();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    LoggerSettingXmlManager();

    // Pushes the values the foundation uses (log files, storage card,
    // watchdog, package list, file transfer) to FoundationSettings.
    void Publish();

    // Reads `path` over the map. While `constructing`, failures are kept for
    // TakeDeferredLoadFailure instead of being reported.
    void LoadPath(const std::string& path, bool constructing);
    // Writes a snapshot of the map; the caller holds the save mutex.
    bool SaveLocked(bool constructing);
};

}  // namespace orvf
