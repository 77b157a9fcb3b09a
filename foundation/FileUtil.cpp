/*
 * Builds the daemon's file paths and wraps Poco's file calls so that their exceptions end as
 * false, zero or an empty result. Fixed paths pass through Rooted, which puts the prefix from
 * ORVF_ROOT in front. Database and log paths grow from GetDataRootPath, which tests the card once
 * and then keeps its choice between the card and /tmp. RootMutex guards the prefix and root_mutex_
 * guards that choice. Failures that ReportFailure handles are reported only after these locks are
 * released.
 */
#include "foundation/FileUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>

#include "foundation/Constants.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LoggerLog.h"
#include "foundation/Singleton.h"
#include "foundation/SystemFaultReport.h"
#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

const std::string kTag = "FlUtil";
// The daemon's home folder name.
const std::string kHome = "marulahome";
// Settings folder name of the CSV interface.
const std::string kTalzel = "talzel";
// Length of "status_log_yyyymmdd.db", the shortest status-log file name; the
// date stands at the same place in every one.
const std::size_t kStatusLogNameLength = 22;
// "status_log_" fills characters 0 to 10, the date 11 to 18 and ".db" 19 to 21, which makes the 22
// above.
const std::size_t kStatusLogDateOffset = 11;
const std::size_t kStatusLogDateLength = 8;

// ---- Root prefix ----
std::mutex& RootMutex() {
    // Guards RootLoaded and RootValue. All three are built at first use, so the prefix can be
    // asked for while static objects elsewhere are still being set up.
    static std::mutex mutex;
    return mutex;
}
bool& RootLoaded() {
    static bool loaded = false;
    return loaded;
}
std::string& RootValue() {
    static std::string value;
    return value;
}
std::string ReadRootFromEnvironment() {
    const char* value = std::getenv("ORVF_ROOT");
    if (value == nullptr) return "";
    // Trailing slashes go because Rooted joins the prefix to a path that starts with one:
    // "/srv/r//" becomes "/srv/r". A plain "/" becomes empty, which means no prefix.
    std::string root = value;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root;
}

std::string DisplayText(const std::exception& e) {
    // For a Poco exception what() gives only the name of its kind; displayText() adds the message,
    // such as the path concerned.
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&e)) return poco->displayText();
    return e.what();
}

// A failed file operation: reported first, then logged. No lock is held here.
void ReportFailure(const std::string& message) {
    SystemFaultReport::Report(SystemFault::kFileOperation);
    LoggerLog::Error(kTag, message);
}

std::string CreateDirectoryFailure(const std::string& path, const std::string& error) {
    return "Create directory fail. file:[" + path + "] [" + error + "]";
}

// The write test without any message: the failure text of the folder
// creation, if any, goes to *failure for the caller to report.
bool QuietWriteTest(const std::string& folder, std::string* failure) {
    try {
        Poco::File(folder).createDirectories();
    } catch (const std::exception& e) {
        *failure = CreateDirectoryFailure(folder, DisplayText(e));
        return false;
    }
    // A byte written and synced, not only a name created: a full or failing
    // card still creates empty files but loses every write.
    const std::string probe = folder + "/write_test";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // From here on a failure leaves *failure empty: the caller learns false but has nothing to
    // report.
    if (fd < 0) return false;
    const char byte = '0';
    ssize_t written = -1;
    // A signal can interrupt the write before the byte is taken; that says nothing about the card,
    // so the write is tried again.
    do {
        written = ::write(fd, &byte, 1);
    } while (written < 0 && errno == EINTR);
    // write() may succeed with the byte only in memory; fsync brings out the error of the storage
    // itself.
    const bool synced = written == 1 && ::fsync(fd) == 0;
    // Close and unlink stand in statements of their own so that they run after a failed sync too.
    // Joined into one && chain they would be skipped, leaving an open descriptor and the probe
    // file behind.
    const bool closed = ::close(fd) == 0;
    const bool removed = ::unlink(probe.c_str()) == 0;
    return synced && closed && removed;
}

// Makes the folder and passes its path on. The path comes back even when the creation failed;
// CreateDirectory has then reported it, and the caller meets the error when it uses the folder.
std::string Created(const std::string& folder) {
    FileUtil::CreateDirectory(folder, true);
    return folder;
}

// Exactly eight digits, which also keeps std::stol from throwing: the largest value, 99999999,
// fits even a 32-bit long. The lambda takes unsigned char because isdigit is undefined for
// negative values.
bool IsDate(const std::string& text) {
    return text.size() == kStatusLogDateLength &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string LoggerSdcardPath() {
    return FoundationSettings::Get().sdcard_path;
}

}  // namespace

FileUtil::FileUtil() = default;
FileUtil::~FileUtil() = default;

FileUtil* FileUtil::GetInstance() { return Singleton<FileUtil, SingletonReset::kInPlace>::Get(); }

void FileUtil::ResetInstanceForTest() { Singleton<FileUtil, SingletonReset::kInPlace>::Reset(); }

// Puts the members back to their starting state: the next GetDataRootPath tests the card again,
// and both write flags allow writing.
void FileUtil::ResetForTest() {
    // Reset in place rather than deleted: log flush threads of a test may
    // still hold the instance while it is reset.
    {
        std::lock_guard<std::mutex> lock(root_mutex_);
        data_root_.clear();
        root_checked_ = false;
    }
    db_write_enable_.store(true);
    log_write_enable_.store(true);
}

// ---- Filesystem root ----

std::string FileUtil::RootPrefix() {
    // GetDataRootPath can come here while it holds root_mutex_, so code under this lock must not
    // take root_mutex_ or the two could block each other.
    std::lock_guard<std::mutex> lock(RootMutex());
    // The environment is read once; a later change of ORVF_ROOT has no effect until
    // ReloadRootForTest.
    if (!RootLoaded()) {
        RootValue() = ReadRootFromEnvironment();
        RootLoaded() = true;
    }
    return RootValue();
}

void FileUtil::ReloadRootForTest() {
    std::lock_guard<std::mutex> lock(RootMutex());
    RootValue() = ReadRootFromEnvironment();
    RootLoaded() = true;
}

// Puts the prefix before an absolute path; relative and empty paths come back unchanged. Applying
// it twice does no harm, since a path already under the prefix is left alone.
std::string FileUtil::Rooted(const std::string& absolute_path) {
    if (absolute_path.empty() || absolute_path[0] != '/') return absolute_path;
    const std::string prefix = RootPrefix();
    if (prefix.empty()) return absolute_path;
    // The character after the prefix must end the path or be a slash. With the prefix "/srv/r",
    // "/srv/r/tmp" stays as it is, but "/srv/rx" only looks alike and becomes "/srv/r/srv/rx".
    if (absolute_path.compare(0, prefix.size(), prefix) == 0 &&
        (absolute_path.size() == prefix.size() || absolute_path[prefix.size()] == '/')) {
        return absolute_path;
    }
    return prefix + absolute_path;
}

std::string FileUtil::GetLogIoErrorFilePath() { return Rooted("/tmp/logger_io_file_error"); }

std::string FileUtil::GetVarTmpDirPath() { return Rooted("/var/tmp"); }

// ---- Data root and storage test ----

std::string FileUtil::GetDataRootPath() {
    {
        // The quick way for calls after the first: the settings are not read and the card is not
        // touched.
        std::lock_guard<std::mutex> lock(root_mutex_);
        if (root_checked_) return data_root_;
    }
    // The setting is read before the lock: the settings may log or come back
    // here while they are built.
    const std::string card_home = Rooted(LoggerSdcardPath() + "/" + kHome);
    std::string failure;
    std::string result;
    {
        std::lock_guard<std::mutex> lock(root_mutex_);
        // Checked again because another thread may have finished the test while this one read the
        // settings between the two locks.
        if (!root_checked_) {
            // Set whatever the test brings, so the choice lasts: a card that fails now is not
            // tried again by later calls, and paths do not switch folders while files are open.
            root_checked_ = true;
            data_root_ = card_home;
            // The fallback under /tmp is taken without a write test of its own. The test runs
            // under the lock, so other first callers wait for its result instead of probing the
            // same file.
            if (!QuietWriteTest(data_root_, &failure)) data_root_ = Rooted("/tmp/" + kHome);
        }
        result = data_root_;
    }
    // Only the thread that ran the test holds a failure text, so it is reported once. root_mutex_
    // is not recursive: a logger asking for its path from here would block if the lock were still
    // held.
    if (!failure.empty()) ReportFailure(failure);
    return result;
}

// Tests the card afresh on each call and leaves the data root as chosen, so it can give true while
// the paths still point to /tmp.
bool FileUtil::CheckStorageWritable() { return TestWrite(Rooted(LoggerSdcardPath() + "/" + kHome)); }

// Only a folder that cannot be created is reported; a failed write on an existing folder shows in
// the result alone.
bool FileUtil::TestWrite(const std::string& folder) {
    std::string failure;
    const bool writable = QuietWriteTest(folder, &failure);
    if (!failure.empty()) ReportFailure(failure);
    return writable;
}

// ---- Fixed paths ----

std::string FileUtil::GetSettingsXmlDirPath() { return Rooted("/usr/local/etc/" + kHome + "/SettingsXML"); }
std::string FileUtil::GetSystemSettingXmlPath() { return GetSettingsXmlDirPath() + "/SystemSetting.xml"; }
std::string FileUtil::GetSystemSettingBackupXmlPath() { return GetSettingsXmlDirPath() + "/SystemSetting_BackUp.xml"; }
std::string FileUtil::GetDefaultSystemSettingXmlPath() { return GetSettingsXmlDirPath() + "/DefaultSystemSetting.xml"; }
std::string FileUtil::GetLoggerSettingXmlPath() { return GetSettingsXmlDirPath() + "/LoggerSetting.xml"; }
std::string FileUtil::GetDeviceXmlDirPath() { return Rooted("/usr/local/etc/" + kHome + "/DeviceXML"); }
std::string FileUtil::GetMeasurementIdNameSettingPath() { return GetDeviceXmlDirPath() + "/MeasurementIdNameSetting.csv"; }
std::string FileUtil::GetZelSettingXmlPath() { return Rooted("/usr/local/etc/" + kTalzel + "/ZelSetting.xml"); }
std::string FileUtil::GetInternalDatabaseDirPath() { return Rooted("/var/local/" + kHome + "/Database"); }
std::string FileUtil::GetSummaryBackupDbDirPath() { return Created(GetInternalDatabaseDirPath() + "/Summary"); }
std::string FileUtil::GetTmpLogDirPath() { return Rooted("/tmp/orvlogger/log"); }
std::string FileUtil::GetTemporaryLogDirPath() { return GetTmpLogDirPath(); }
std::string FileUtil::GetCloudCooperationDirPath() { return Created(Rooted("/mnt/system/become_cloud_cooperation")); }
std::string FileUtil::GetCloudCooperationStatePath() { return GetCloudCooperationDirPath() + "/state"; }
std::string FileUtil::GetTmpDirPath() { return Created(Rooted("/tmp")); }
std::string FileUtil::GetWatchdogStopFilePath() { return GetTmpDirPath() + "/watchdog_stop"; }
// Creates /tmp at most, not the DeviceXMLDownload folder itself.
std::string FileUtil::GetDeviceXmlDownloadDirPath() { return GetTmpDirPath() + "/DeviceXMLDownload"; }
std::string FileUtil::GetEditEndCheckDirPath() { return Created(Rooted("/mnt/system/edit_end_check")); }
std::string FileUtil::GetEditEndCheckFilePath() { return GetEditEndCheckDirPath() + "/orvl"; }

// ---- Paths under the data root ----

std::string FileUtil::GetDatabaseDirPath() { return GetDataRootPath() + "/Database"; }
std::string FileUtil::GetStatusLogDbDirPath() { return Created(GetDatabaseDirPath() + "/StatusLog"); }
std::string FileUtil::GetSummaryDbDirPath() { return Created(GetDatabaseDirPath() + "/Summary"); }
std::string FileUtil::GetOCHistoryDbDirPath() { return Created(GetDatabaseDirPath() + "/OutputControlHistory"); }
std::string FileUtil::GetOvgrRprHistoryDbDirPath() { return Created(GetDatabaseDirPath() + "/OvgrRprHistory"); }
std::string FileUtil::GetOutputControlDbDirPath() { return GetDatabaseDirPath() + "/OutputControl"; }
// The same folder as GetOCHistoryDbDirPath, but without creating it.
std::string FileUtil::GetOutputControlHistoryDbDirPath() { return GetDatabaseDirPath() + "/OutputControlHistory"; }
std::string FileUtil::GetContactInputStatusDbDirPath() { return Created(GetDatabaseDirPath() + "/ContactInputStatus"); }
std::string FileUtil::GetEchonetDeviceLogDbDirPath() { return Created(GetDatabaseDirPath() + "/EchonetDeviceLog"); }
std::string FileUtil::GetLogDirPath() { return GetDataRootPath() + "/Log"; }
std::string FileUtil::GetLoggerLogPath() { return GetLogDirPath() + "/" + kLoggerLogFileName; }
std::string FileUtil::GetOutputScheduleLogDirPath() { return GetLogDirPath() + "/OutputScheduleLog"; }
std::string FileUtil::GetOutputScheduleLogPath() { return GetOutputScheduleLogDirPath() + "/" + kOutputScheduleLogFileName; }

// ---- Path parts ----

bool FileUtil::Exists(const std::string& path) {
    if (path.empty()) return false;
    try {
        return Poco::File(path).exists();
    } catch (const std::exception&) {
        // An error while looking counts as not there and is not reported.
        return false;
    }
}

std::string FileUtil::GetFileName(const std::string& path) {
    // "/a/b.db" gives "b.db", a name without a slash comes back whole, and "/a/" gives an empty
    // string.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Accepts a single name that stays inside the folder it is joined to. A null character is refused
// because system calls stop at it and would open a shorter name than the one checked.
bool FileUtil::IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string FileUtil::GetParentPath(const std::string& path) {
    if (path.empty()) return "";
    try {
        // Poco writes a folder with a slash at the end: "/a/b.db" gives "/a/", while a bare "b.db"
        // gives an empty string.
        return Poco::Path(path).parent().toString();
    } catch (const std::exception&) {
        return "";
    }
}

// ---- Folder listing ----

std::vector<std::string> FileUtil::ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    // Listing creates a missing folder, so callers get an empty list instead of an error. An empty
    // list can therefore mean an empty folder or a failure. Names come without their folder, in no
    // fixed order, and include subfolders.
    if (!CreateDirectory(folder, true)) return names;
    try {
        Poco::File(folder).list(names);
    } catch (const std::exception&) {
        names.clear();
    }
    return names;
}

std::vector<std::string> FileUtil::ListFilesContaining(const std::string& folder, const std::string& part) {
    std::vector<std::string> names;
    for (const std::string& name : ListFiles(folder)) {
        if (name.find(part) != std::string::npos) names.push_back(name);
    }
    // Sorted because the folder gives its names in no fixed order. An empty part matches every
    // name.
    std::sort(names.begin(), names.end());
    return names;
}

bool FileUtil::RemoveAllFiles(const std::string& folder) {
    for (const std::string& name : ListFiles(folder)) {
        // Recursive, so subfolders go with their contents. The first failure ends the loop and
        // leaves the remaining entries in place.
        if (!RemoveFile(folder + "/" + name, true)) return false;
    }
    return true;
}

bool FileUtil::CopyAllFiles(const std::string& folder, const std::string& destination) {
    const std::vector<std::string> names = ListFiles(folder);
    if (names.empty()) return false;
    // The destination should be an existing folder, where Poco keeps each file's own name;
    // otherwise all files would be copied to that one path. A single failed copy is logged by
    // CopyFile and does not change the result, which tells only that there was something to copy.
    for (const std::string& name : names) CopyFile(folder + "/" + name, destination);
    return true;
}

// ---- File operations ----

bool FileUtil::CreateDirectory(const std::string& path, bool recursive) {
    try {
        Poco::File folder(path);
        if (recursive) {
            folder.createDirectories();
            // createDirectories accepts a folder that is already there, so the result comes from
            // looking at the path afterwards.
            return Exists(path);
        }
        // Without recursive, an existing folder gives false and a missing parent throws, which
        // ends in the report below.
        return folder.createDirectory();
    } catch (const std::exception& e) {
        ReportFailure(CreateDirectoryFailure(path, DisplayText(e)));
        return false;
    }
}

bool FileUtil::CreateFile(const std::string& path) {
    try {
        Poco::File file(path);
        // createFile does not empty an existing file but returns false for it, so the old one is
        // removed first and the result is always a new, empty file.
        if (file.exists()) file.remove();
        return file.createFile();
    } catch (const std::exception& e) {
        ReportFailure("Create file. file:[" + path + "] [" + DisplayText(e) + "]");
        return false;
    }
}

bool FileUtil::RemoveFile(const std::string& path, bool recursive) {
    try {
        // A path that does not exist throws too, so removing a missing file is reported and gives
        // false.
        Poco::File(path).remove(recursive);
        return true;
    } catch (const std::exception& e) {
        ReportFailure("Del file fail. file:[" + path + "] [" + DisplayText(e) + "]");
        return false;
    }
}

bool FileUtil::RenameFile(const std::string& from, const std::string& to) {
    try {
        // A rename works only within one file system and replaces an existing target file; use
        // MoveFile to go from the card to another one.
        Poco::File(from).renameTo(to);
        return true;
    } catch (const std::exception& e) {
        ReportFailure("Rename file m. file:[" + from + "] -> [" + to + "] [" + DisplayText(e) + "]");
        return false;
    }
}

bool FileUtil::CopyFile(const std::string& source, const std::string& destination) {
    // A missing source is logged but not reported as a system fault, unlike a copy that fails once
    // started.
    if (!Exists(source)) {
        LoggerLog::Error(kTag, "copy src file not exist. src:[" + source + "] dest[" + destination + "]");
        return false;
    }
    try {
        Poco::File(source).copyTo(destination);
        return true;
    } catch (const std::exception& e) {
        ReportFailure("copy file fail. file:[" + source + "] dest[" + destination + "]err[" + DisplayText(e) + "]");
        return false;
    }
}

bool FileUtil::MoveFile(const std::string& source, const std::string& destination) {
    if (!Exists(source)) {
        LoggerLog::Error(kTag, "copy src file not exist. src:[" + source + "] dest[" + destination + "]");
        return false;
    }
    try {
        // Poco moves by copying and then removing the source, which lets it cross file systems. If
        // the removal fails, the result is false although the copy is already in place.
        Poco::File(source).moveTo(destination);
        return true;
    } catch (const std::exception& e) {
        ReportFailure("move file fail. file:[" + source + "] dest[" + destination + "]err[" + DisplayText(e) + "]");
        return false;
    }
}

bool FileUtil::SetWritable(const std::string& path, bool writable) {
    try {
        Poco::File file(path);
        file.setWriteable(writable);
        // Reads the permission back, so true means that the change is visible on the file and not
        // only that the call did not throw.
        return file.canWrite() == writable;
    } catch (const std::exception& e) {
        ReportFailure("Set Writable fail. file:[" + path + "] [" + DisplayText(e) + "]");
        return false;
    }
}

// False means either no write permission or a failed check; the second, a missing file included,
// is also reported.
bool FileUtil::CanWrite(const std::string& path) {
    try {
        return Poco::File(path).canWrite();
    } catch (const std::exception& e) {
        ReportFailure("Can Write fail. file:[" + path + "] [" + DisplayText(e) + "]");
        return false;
    }
}

bool FileUtil::CanRead(const std::string& path) {
    try {
        return Poco::File(path).canRead();
    } catch (const std::exception& e) {
        ReportFailure("Can read fail. file:[" + path + "] [" + DisplayText(e) + "]");
        return false;
    }
}

std::uint64_t FileUtil::GetFileSize(const std::string& path) {
    try {
        return static_cast<std::uint64_t>(Poco::File(path).getSize());
    } catch (const std::exception& e) {
        ReportFailure("Get fail size fail. file:[" + path + "] [" + DisplayText(e) + "]");
        // Zero stands for a failure as well as for an empty file; Exists can tell a missing one
        // apart.
        return 0;
    }
}

// ---- Write-enable flags ----

void FileUtil::SetDbWriteEnable(bool enable) {
    // Logged before the store, so the line is written while the old value still holds. The flag is
    // only kept here: the file operations above do not look at it.
    LoggerLog::Verbose(kTag, std::string("SetDbWriteEnable:") + (enable ? "1" : "0"));
    db_write_enable_.store(enable);
}

bool FileUtil::IsDbWriteEnable() const { return db_write_enable_.load(); }

void FileUtil::SetLogWriteEnable(bool enable) {
    LoggerLog::Verbose(kTag, std::string("SetLogWriteEnable:") + (enable ? "1" : "0"));
    log_write_enable_.store(enable);
}

bool FileUtil::IsLogWriteEnable() const { return log_write_enable_.load(); }

// ---- Status-log archive ----

bool FileUtil::MoveOldStatusLogs(const std::string& current_file_path) {
    const std::string folder = GetStatusLogDbDirPath();
    const std::vector<std::string> names = ListFiles(folder);

    const std::string current = GetFileName(current_file_path);
    // Guards the substr calls below: a name of at least 22 characters is sure to hold the whole
    // date at offset 11.
    if (current.size() < kStatusLogNameLength) {
        LoggerLog::Error(kTag, "get timestamp file name short. " + std::to_string(current.size()));
        return false;
    }
    const std::string current_date = current.substr(kStatusLogDateOffset, kStatusLogDateLength);
    if (!IsDate(current_date)) {
        LoggerLog::Error(kTag, "get timestamp failed. " + current);
        return false;
    }
    // Written as yyyymmdd, a later date is also the larger number, so comparing numbers compares
    // days.
    const long current_day = std::stol(current_date);
    // The names of the status log around their date ("status_log_", ".db").
    const std::string prefix = current.substr(0, kStatusLogDateOffset);
    // Everything after the date, not just ".db": with a current name ending in "_a.db", only files
    // with that same ending are taken.
    const std::string suffix = current.substr(kStatusLogDateOffset + kStatusLogDateLength);

    const std::string target_folder = GetVarTmpDirPath();
    bool result = true;
    for (const std::string& name : names) {
        if (name.size() < kStatusLogNameLength || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string date = name.substr(kStatusLogDateOffset, kStatusLogDateLength);
        if (!IsDate(date)) {
            LoggerLog::Error(kTag, "get target timestamp not db file. " + name);
            continue;
        }
        // Only later days stay. A file of the same day has an equal number and is moved, the
        // current file included.
        if (std::stol(date) > current_day) {
            LoggerLog::Verbose(kTag, "after current day file not move. " + name);
            continue;
        }
        const std::string target = target_folder + "/" + name;
        // Caught inside the loop so that one file that cannot be moved does not keep the others
        // from being moved.
        try {
            // /var/tmp always exists on the board; under a relocated root it may not yet.
            Poco::File(target_folder).createDirectories();
            Poco::File(folder + "/" + name).moveTo(target);
        } catch (const std::exception& e) {
            LoggerLog::Error(kTag, "move failed. " + target + " exp:" + DisplayText(e));
            result = false;
        }
    }
    return result;
}

}  // namespace orvf
