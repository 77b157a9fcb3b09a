#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Singleton.h"

namespace orvf {

// Where the daemon's files live, and the one wrapper through which it
// creates, copies, moves, renames and removes files.
//
// Every fixed absolute path of the daemon lives under one filesystem root
// prefix, taken from the environment variable ORVF_ROOT (unset, empty or "/"
// means none), so that a whole installation can run inside a folder. Every
// path getter answers the physical (rooted) path; paths held as setting texts
// stay logical and are rooted with Rooted() where they are used.
//
// The file operations never throw: a failure is reported to
// SystemErrorManager, logged under the tag "FlUtil", and answered with
// false, an empty result or 0. No lock is held while logging or reporting.
class FileUtil {
public:
    virtual ~FileUtil();

    static FileUtil* GetInstance();
    // Tests only: forgets the data-root decision and sets both write-enable
    // flags again, as for a new instance.
    static void ResetInstanceForTest();

    // ---- Filesystem root ----
    // The prefix from ORVF_ROOT without a trailing "/"; "" for none.
    static std::string RootPrefix();
    // Reads ORVF_ROOT again (tests only).
    static void ReloadRootForTest();
    // The prefix followed by the path, for a path beginning with "/". A path
    // already under the prefix (or equal to it) and a relative path come back
    // unchanged, so applying it twice is harmless.
    static std::string Rooted(const std::string& absolute_path);
    // The marker file written when a log file cannot be written:
    // "/tmp/logger_io_file_error", rooted.
    static std::string GetLogIoErrorFilePath();
    // "/var/tmp", rooted (old status logs are moved there).
    static std::string GetVarTmpDirPath();

    // ---- Data root and storage test ----
    // The storage card's home folder (SdcardPath + "/marulahome", rooted),
    // or "/tmp/marulahome" rooted when the card failed the write test. Decided
    // once, at the first call.
    std::string GetDataRootPath();
    // The write test on the storage card's home folder, afresh at each call.
    bool CheckStorageWritable();
    // Creates the folder with its parents, then writes, syncs and removes a
    // one-byte "write_test" file in it; true only when all of that worked.
    // Logs only a failed folder creation.
    static bool TestWrite(const std::string& folder);

    // ---- Fixed paths ----
    static std::string GetSettingsXmlDirPath();
    static std::string GetSystemSettingXmlPath();
    static std::string GetSystemSettingBackupXmlPath();
    static std::string GetDefaultSystemSettingXmlPath();
    static std::string GetLoggerSettingXmlPath();
    static std::string GetDeviceXmlDirPath();
    static std::string GetMeasurementIdNameSettingPath();
    static std::string GetZelSettingXmlPath();
    static std::string GetInternalDatabaseDirPath();
    // Created on every call.
    static std::string GetSummaryBackupDbDirPath();
    static std::string GetTmpLogDirPath();
    // Another name of GetTmpLogDirPath.
    static std::string GetTemporaryLogDirPath();
    // Created on every call (the files below: their folder is).
    static std::string GetCloudCooperationDirPath();
    static std::string GetCloudCooperationStatePath();
    static std::string GetTmpDirPath();
    static std::string GetWatchdogStopFilePath();
    // Where the device-file download puts what it fetched before each file
    // is checked and moved into GetDeviceXmlDirPath(); under GetTmpDirPath(),
    // not created here.
    static std::string GetDeviceXmlDownloadDirPath();
    static std::string GetEditEndCheckDirPath();
    static std::string GetEditEndCheckFilePath();

    // ---- Paths under the data root ----
    std::string GetDatabaseDirPath();
    // The getters marked "created" create their folder on every call.
    std::string GetStatusLogDbDirPath();             // created
    std::string GetSummaryDbDirPath();               // created
    std::string GetOCHistoryDbDirPath();             // created
    std::string GetOvgrRprHistoryDbDirPath();        // created
    std::string GetOutputControlDbDirPath();
    std::string GetOutputControlHistoryDbDirPath();
    std::string GetContactInputStatusDbDirPath();    // created
    std::string GetEchonetDeviceLogDbDirPath();      // created
    std::string GetLogDirPath();
    std::string GetLoggerLogPath();
    std::string GetOutputScheduleLogDirPath();
    std::string GetOutputScheduleLogPath();

    // ---- Path parts (never log) ----
    static bool Exists(const std::string& path);
    // The last component; "" for "" and for a path ending in "/".
    static std::string GetFileName(const std::string& path);
    // The parent folder with a trailing "/": "/a/b/c.log" gives "/a/b/".
    static std::string GetParentPath(const std::string& path);
    // Whether a name from outside (a setting, a command, a received file)
    // may choose a file inside a folder: a plain name, no folder part, not
    // "." or "..", no NUL. Empty names no file and is refused too.
    static bool IsPlainFileName(const std::string& name);

    // ---- Folder listing ----
    // Creates the folder, then answers its entry names in listing order;
    // empty on any failure.
    static std::vector<std::string> ListFiles(const std::string& folder);
    // The names of ListFiles that contain part, sorted by byte value.
    static std::vector<std::string> ListFilesContaining(const std::string& folder, const std::string& part);
    // Removes every entry (recursively), stopping at the first failure.
    static bool RemoveAllFiles(const std::string& folder);
    // Copies every entry into the destination; false when there is none.
    static bool CopyAllFiles(const std::string& folder, const std::string& destination);

    // ---- File operations ----
    static bool CreateDirectory(const std::string& path, bool recursive);
    static bool CreateFile(const std::string& path);
    static bool RemoveFile(const std::string& path, bool recursive);
    static bool RenameFile(const std::string& from, const std::string& to);
    static bool CopyFile(const std::string& source, const std::string& destination);
    static bool MoveFile(const std::string& source, const std::string& destination);
    static bool SetWritable(const std::string& path, bool writable);
    static bool CanWrite(const std::string& path);
    static bool CanRead(const std::string& path);
    static std::uint64_t GetFileSize(const std::string& path);

    // ---- Write-enable flags (switched off during a power failure) ----
    void SetDbWriteEnable(bool enable);
    bool IsDbWriteEnable() const;
    void SetLogWriteEnable(bool enable);
    bool IsLogWriteEnable() const;

    // Moves today's and older status-log files into GetVarTmpDirPath(). The
    // status log owns its file names: the caller passes the path of today's
    // file, whose name (at least 22 characters, the date "%Y%m%d" from the
    // twelfth) gives the date and the text before and after it that every
    // status-log file name shares.
    bool MoveOldStatusLogs(const std::string& current_file_path);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    FileUtil();
    // The in-place test reset: see ResetInstanceForTest.
    void ResetForTest();
    FileUtil(const FileUtil&) = delete;
    FileUtil& operator=(const FileUtil&) = delete;

    std::string data_root_;
    bool root_checked_ = false;
    std::atomic<bool> db_write_enable_{true};
    std::atomic<bool> log_write_enable_{true};
    // Guards the data-root decision only; nothing is called out while held.
    std::mutex root_mutex_;
};

}  // namespace orvf
