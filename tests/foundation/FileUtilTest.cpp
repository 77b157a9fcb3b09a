/*
 * Tests the path table, the choice of data root, the file operations and the status-log archive of
 * FileUtil against real files below a temporary root. TestRoot supplies that root, and FileUtil
 * puts its prefix before absolute paths, so the tests can use paths such as /var/tmp without
 * touching the real ones. Two things are cached and need an explicit reset before a change shows:
 * the root prefix (ReloadRootForTest) and the instance with its data root (ResetInstanceForTest).
 * Failure cases put a plain file where a folder is needed, because permission bits would not stop
 * root.
 */
#include "foundation/FileUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/Timestamp.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "support/FaultRecorder.h"
#include "support/FoundationSettingsChange.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// Answers false for a missing path as well as for a plain file. stat follows symbolic links, so a
// link to a folder counts as a folder.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Gives each test a fresh root and a fault recorder. Tests that fix the Clock must reset it
// themselves, since TearDown does not.
class FileUtilTest : public ::testing::Test {
protected:
    void SetUp() override { root_.emplace(); }
    void TearDown() override { root_.reset(); }

    const TestRoot& Root() const { return *root_; }
    // Asks for the instance on each call instead of keeping a pointer, because
    // ResetInstanceForTest makes way for a new one in the middle of some tests.
    FileUtil* Files() const { return FileUtil::GetInstance(); }
    // Turns a path such as "/work" into the real one below the test root. FileUtil leaves a path
    // that already lies under the root unchanged, so the result can be passed to it.
    std::string At(const std::string& logical) const { return root_->PathOf(logical); }

    // Changes the storage card folder; the next FileUtil decides its data
    // root anew.
    static void SetSdcardPath(const std::string& path) {
        // The setting has to change before the reset: an instance that has already decided its
        // data root keeps it, and only the next one reads the new path.
        ChangeFoundationSettings([&path](FoundationSettings::Values& v) { v.sdcard_path = path; });
        FileUtil::ResetInstanceForTest();
    }

    // Optional, so that SetUp can build it and the failure test can destroy it early, before it
    // ends its process.
    std::optional<TestRoot> root_;
    // Counts the fault reports; the failure test reads the number in its child process.
    FaultRecorder faults_;
};

// ---- Root prefix ----

TEST(FileUtilRootTest, PrefixFromEnvironmentAndRootedPaths) {
    TestRoot guard;  // restores ORVF_ROOT at the end
    struct Case {
        const char* env;  // nullptr = unset
        std::string prefix;
        std::string input;
        std::string rooted;
    };
    // A trailing slash is cut from the prefix, so "/" becomes no prefix at all. A path already
    // under the root stays as it is, but the match must end at a path separator: "/tmp/xy" is not
    // inside "/tmp/x" and becomes "/tmp/x/tmp/xy". Relative and empty paths are left alone.
    const std::vector<Case> cases = {
        {nullptr, "", "/usr/local/etc", "/usr/local/etc"},
        {"", "", "/usr/local/etc", "/usr/local/etc"},
        {"/", "", "/usr/local/etc", "/usr/local/etc"},
        {"/tmp/x/", "/tmp/x", "/usr/local/etc", "/tmp/x/usr/local/etc"},
        {"/tmp/x", "/tmp/x", "/tmp/x/usr/local/etc", "/tmp/x/usr/local/etc"},
        {"/tmp/x", "/tmp/x", "/tmp/x", "/tmp/x"},
        {"/tmp/x", "/tmp/x", "/tmp/xy", "/tmp/x/tmp/xy"},
        {"/tmp/x", "/tmp/x", "relative/path", "relative/path"},
        {"/tmp/x", "/tmp/x", "", ""},
        {"/tmp/x", "/tmp/x", "/", "/tmp/x/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("env=") + (c.env ? c.env : "(unset)") + " input=" + c.input);
        if (c.env) {
            ::setenv("ORVF_ROOT", c.env, 1);
        } else {
            ::unsetenv("ORVF_ROOT");
        }
        // The prefix is cached, so without this reload each row would be tested with an earlier
        // value of the variable.
        FileUtil::ReloadRootForTest();
        EXPECT_EQ(FileUtil::RootPrefix(), c.prefix);
        EXPECT_EQ(FileUtil::Rooted(c.input), c.rooted);
        // Rooting twice must equal rooting once, since callers may pass on a path that another
        // function has already rooted.
        EXPECT_EQ(FileUtil::Rooted(FileUtil::Rooted(c.input)), c.rooted);
    }
}

TEST(FileUtilRootTest, PrefixIsReadOnceUntilReloaded) {
    TestRoot root;
    ::setenv("ORVF_ROOT", "/elsewhere", 1);
    // The variable has changed, but the answer is still the prefix read earlier.
    EXPECT_EQ(FileUtil::RootPrefix(), root.Path());
    FileUtil::ReloadRootForTest();
    EXPECT_EQ(FileUtil::RootPrefix(), "/elsewhere");
}

// ---- Path table ----

TEST(FileUtilPathTest, EveryPathLiesUnderTheRootAndCreatesOnlyItsOwnFolders) {
    using Getter = std::function<std::string()>;
    struct Case {
        const char* name;
        Getter getter;
        // Expected path below the root; the root itself differs from row to row.
        std::string suffix;
        // The folder the getter must create ("" when it creates nothing).
        std::string created;
    };
    const std::string card = "/media/sdcard/marulahome";
    const std::string settings = "/usr/local/etc/marulahome/SettingsXML";
    // Looks up the instance when a getter runs, not when the table is built, so each row uses the
    // one that belongs to its own root.
    auto f = [] { return FileUtil::GetInstance(); };
    // Rows that name a file but create something expect its parent folder, as
    // CloudCooperationState does. Two getters can share a path and still differ: OCHistoryDbDir
    // creates the OutputControlHistory folder, while OutputControlHistoryDbDir only names it.
    const std::vector<Case> cases = {
        {"DataRoot", [&] { return f()->GetDataRootPath(); }, card, ""},
        {"SettingsXmlDir", &FileUtil::GetSettingsXmlDirPath, settings, ""},
        {"SystemSettingXml", &FileUtil::GetSystemSettingXmlPath, settings + "/SystemSetting.xml", ""},
        {"SystemSettingBackupXml", &FileUtil::GetSystemSettingBackupXmlPath, settings + "/SystemSetting_BackUp.xml", ""},
        {"DefaultSystemSettingXml", &FileUtil::GetDefaultSystemSettingXmlPath, settings + "/DefaultSystemSetting.xml", ""},
        {"LoggerSettingXml", &FileUtil::GetLoggerSettingXmlPath, settings + "/LoggerSetting.xml", ""},
        {"DeviceXmlDir", &FileUtil::GetDeviceXmlDirPath, "/usr/local/etc/marulahome/DeviceXML", ""},
        {"MeasurementIdNameSetting", &FileUtil::GetMeasurementIdNameSettingPath,
         "/usr/local/etc/marulahome/DeviceXML/MeasurementIdNameSetting.csv", ""},
        {"ZelSettingXml", &FileUtil::GetZelSettingXmlPath, "/usr/local/etc/talzel/ZelSetting.xml", ""},
        {"InternalDatabaseDir", &FileUtil::GetInternalDatabaseDirPath, "/var/local/marulahome/Database", ""},
        {"DatabaseDir", [&] { return f()->GetDatabaseDirPath(); }, card + "/Database", ""},
        {"StatusLogDbDir", [&] { return f()->GetStatusLogDbDirPath(); }, card + "/Database/StatusLog",
         card + "/Database/StatusLog"},
        {"SummaryDbDir", [&] { return f()->GetSummaryDbDirPath(); }, card + "/Database/Summary",
         card + "/Database/Summary"},
        {"SummaryBackupDbDir", &FileUtil::GetSummaryBackupDbDirPath, "/var/local/marulahome/Database/Summary",
         "/var/local/marulahome/Database/Summary"},
        {"OCHistoryDbDir", [&] { return f()->GetOCHistoryDbDirPath(); }, card + "/Database/OutputControlHistory",
         card + "/Database/OutputControlHistory"},
        {"OvgrRprHistoryDbDir", [&] { return f()->GetOvgrRprHistoryDbDirPath(); }, card + "/Database/OvgrRprHistory",
         card + "/Database/OvgrRprHistory"},
        {"OutputControlDbDir", [&] { return f()->GetOutputControlDbDirPath(); }, card + "/Database/OutputControl", ""},
        {"OutputControlHistoryDbDir", [&] { return f()->GetOutputControlHistoryDbDirPath(); },
         card + "/Database/OutputControlHistory", ""},
        {"ContactInputStatusDbDir", [&] { return f()->GetContactInputStatusDbDirPath(); },
         card + "/Database/ContactInputStatus", card + "/Database/ContactInputStatus"},
        {"EchonetDeviceLogDbDir", [&] { return f()->GetEchonetDeviceLogDbDirPath(); },
         card + "/Database/EchonetDeviceLog", card + "/Database/EchonetDeviceLog"},
        {"LogDir", [&] { return f()->GetLogDirPath(); }, card + "/Log", ""},
        {"LoggerLog", [&] { return f()->GetLoggerLogPath(); }, card + "/Log/Logger.log", ""},
        {"OutputScheduleLogDir", [&] { return f()->GetOutputScheduleLogDirPath(); }, card + "/Log/OutputScheduleLog", ""},
        {"OutputScheduleLog", [&] { return f()->GetOutputScheduleLogPath(); },
         card + "/Log/OutputScheduleLog/OutputSchedule_orvfd.log", ""},
        {"TmpLogDir", &FileUtil::GetTmpLogDirPath, "/tmp/orvlogger/log", ""},
        {"TemporaryLogDir", &FileUtil::GetTemporaryLogDirPath, "/tmp/orvlogger/log", ""},
        {"CloudCooperationDir", &FileUtil::GetCloudCooperationDirPath, "/mnt/system/become_cloud_cooperation",
         "/mnt/system/become_cloud_cooperation"},
        {"CloudCooperationState", &FileUtil::GetCloudCooperationStatePath,
         "/mnt/system/become_cloud_cooperation/state", "/mnt/system/become_cloud_cooperation"},
        {"TmpDir", &FileUtil::GetTmpDirPath, "/tmp", "/tmp"},
        {"WatchdogStopFile", &FileUtil::GetWatchdogStopFilePath, "/tmp/watchdog_stop", "/tmp"},
        {"EditEndCheckDir", &FileUtil::GetEditEndCheckDirPath, "/mnt/system/edit_end_check",
         "/mnt/system/edit_end_check"},
        {"EditEndCheckFile", &FileUtil::GetEditEndCheckFilePath, "/mnt/system/edit_end_check/orvl",
         "/mnt/system/edit_end_check"},
        {"LogIoErrorFile", &FileUtil::GetLogIoErrorFilePath, "/tmp/logger_io_file_error", ""},
        {"VarTmpDir", &FileUtil::GetVarTmpDirPath, "/var/tmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;  // fresh per row, so no row sees another row's folders
        // Settles the data root first. Folders made by that decision then exist before existed is
        // read and are not blamed on the getter under test.
        FileUtil::GetInstance()->GetDataRootPath();
        const std::string expected = root.Path() + c.suffix;
        const bool existed = IsDirectory(expected);
        EXPECT_EQ(c.getter(), expected);
        if (!c.created.empty()) {
            EXPECT_TRUE(IsDirectory(root.Path() + c.created));
        } else {
            // Compares with the state before the call rather than expecting no folder, because the
            // path may already exist for other reasons, as the data root itself can.
            EXPECT_EQ(IsDirectory(expected), existed) << "the getter created its folder";
        }
    }
}

TEST_F(FileUtilTest, DataRootFollowsTheSdcardSetting) {
    // Blanks in the card path must survive into the paths derived from it.
    SetSdcardPath("/mnt/card with blanks");
    EXPECT_EQ(Files()->GetDataRootPath(), At("/mnt/card with blanks/marulahome"));
    EXPECT_EQ(Files()->GetLogDirPath(), At("/mnt/card with blanks/marulahome/Log"));
    EXPECT_EQ(Files()->GetStatusLogDbDirPath(), At("/mnt/card with blanks/marulahome/Database/StatusLog"));
    // The write test leaves nothing behind.
    EXPECT_FALSE(Root().Exists("/mnt/card with blanks/marulahome/write_test"));
    EXPECT_TRUE(Files()->CheckStorageWritable());
}

TEST_F(FileUtilTest, UnwritableCardFallsBackToTmpForTheWholeRun) {
    // The card path lies under a plain file, so nothing can be created there,
    // even by root.
    Root().WriteFile("/media/blocker", "not a folder");
    // Creating the card folder now fails because /media/blocker is a file, which sends the data
    // root to /tmp/marulahome.
    SetSdcardPath("/media/blocker/sdcard");

    EXPECT_FALSE(Files()->CheckStorageWritable());
    EXPECT_EQ(Files()->GetDataRootPath(), At("/tmp/marulahome"));
    EXPECT_EQ(Files()->GetLogDirPath(), At("/tmp/marulahome/Log"));
    EXPECT_EQ(Files()->GetSummaryDbDirPath(), At("/tmp/marulahome/Database/Summary"));
    // The fallback has to be usable, not just named: the getter creates its folder there as well.
    EXPECT_TRUE(IsDirectory(At("/tmp/marulahome/Database/Summary")));

    // The card becomes writable: the storage test sees it, the data root
    // stays where it was decided until a new instance decides again.
    ASSERT_EQ(::unlink(At("/media/blocker").c_str()), 0);
    // CheckStorageWritable tries the card again on each call, while GetDataRootPath keeps its
    // first decision. Files of one run therefore do not end up split between two roots.
    EXPECT_TRUE(Files()->CheckStorageWritable());
    EXPECT_EQ(Files()->GetDataRootPath(), At("/tmp/marulahome"));
    FileUtil::ResetInstanceForTest();
    EXPECT_EQ(Files()->GetDataRootPath(), At("/media/blocker/sdcard/marulahome"));
}

TEST_F(FileUtilTest, ConcurrentFirstCallsSeeOneDecision) {
    // Sized before the threads start, so that each thread writes to its own element and the vector
    // never reallocates under them.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = FileUtil::GetInstance()->GetDataRootPath(); });
    }
    // All threads must be joined before the results are read.
    for (std::thread& t : threads) t.join();
    for (const std::string& path : seen) EXPECT_EQ(path, At("/media/sdcard/marulahome"));
}

// ---- Path parts ----

TEST(FileUtilPartsTest, NamesAndParents) {
    struct Case {
        std::string path;
        std::string name;
        std::string parent;
    };
    // The parent keeps its trailing slash. A path that ends in a slash has an empty name, and its
    // parent is one level up: "/a/b/" gives "/a/". Without a slash there is no parent, and the
    // answer is empty rather than ".".
    const std::vector<Case> cases = {
        {"/a/b/c.log", "c.log", "/a/b/"},
        {"/a/b/", "", "/a/"},
        {"c.log", "c.log", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileUtil::GetFileName(c.path), c.name);
        EXPECT_EQ(FileUtil::GetParentPath(c.path), c.parent);
    }
    // An empty path answers false instead of failing.
    EXPECT_FALSE(FileUtil::Exists(""));
    EXPECT_TRUE(FileUtil::Exists("/"));
}

// ---- File operations ----

TEST_F(FileUtilTest, OperationsDoTheirWork) {
    const std::string dir = At("/work");
    // Recursive creation, then a non-recursive one of an existing folder.
    EXPECT_TRUE(FileUtil::CreateDirectory(dir + "/a/b", true));
    EXPECT_TRUE(IsDirectory(dir + "/a/b"));
    // Without the recursive flag, true means that the folder was newly made, so one that already
    // exists gives false. The next call succeeds because /a is there and /a/c is not.
    EXPECT_FALSE(FileUtil::CreateDirectory(dir + "/a/b", false));
    EXPECT_TRUE(FileUtil::CreateDirectory(dir + "/a/c", false));

    // CreateFile replaces an existing file by an empty one.
    Root().WriteFile(dir + "/f.txt", "hello");
    EXPECT_EQ(FileUtil::GetFileSize(dir + "/f.txt"), 5u);
    EXPECT_TRUE(FileUtil::CreateFile(dir + "/f.txt"));
    EXPECT_TRUE(FileUtil::Exists(dir + "/f.txt"));
    EXPECT_EQ(FileUtil::GetFileSize(dir + "/f.txt"), 0u);

    // Rename replaces the target.
    Root().WriteFile(dir + "/from", "new");
    Root().WriteFile(dir + "/to", "old");
    EXPECT_TRUE(FileUtil::RenameFile(dir + "/from", dir + "/to"));
    // Checks both ends of the rename: the source name is gone, and the target holds the new
    // content instead of "old".
    EXPECT_FALSE(FileUtil::Exists(dir + "/from"));
    EXPECT_EQ(Root().ReadFile(dir + "/to"), "new");

    // Copy into a folder keeps the name; move takes the file away.
    EXPECT_TRUE(FileUtil::CopyFile(dir + "/to", dir + "/a/b"));
    EXPECT_EQ(Root().ReadFile(dir + "/a/b/to"), "new");
    // This target does not exist, so it is taken as the name of the copy, not as a folder to copy
    // into.
    EXPECT_TRUE(FileUtil::CopyFile(dir + "/to", dir + "/copy"));
    EXPECT_EQ(Root().ReadFile(dir + "/copy"), "new");
    EXPECT_TRUE(FileUtil::MoveFile(dir + "/copy", dir + "/a/moved"));
    EXPECT_FALSE(FileUtil::Exists(dir + "/copy"));
    EXPECT_EQ(Root().ReadFile(dir + "/a/moved"), "new");

    // Write permission: the mode bits change; the owner's bit decides.
    EXPECT_TRUE(FileUtil::SetWritable(dir + "/to", false));
    struct stat info {};
    ASSERT_EQ(::stat((dir + "/to").c_str(), &info), 0);
    // The mask 0222 covers the write bits of owner, group and others, and all three must be
    // cleared.
    EXPECT_EQ(info.st_mode & 0222, 0u);
    // Must be false even when the tests run as root, who could still write to the file.
    EXPECT_FALSE(FileUtil::CanWrite(dir + "/to"));
    EXPECT_TRUE(FileUtil::SetWritable(dir + "/to", true));
    EXPECT_TRUE(FileUtil::CanWrite(dir + "/to"));
    EXPECT_TRUE(FileUtil::CanRead(dir + "/to"));

    // Removal: a full folder needs the recursive flag.
    EXPECT_FALSE(FileUtil::RemoveFile(dir + "/a", false));
    EXPECT_TRUE(FileUtil::RemoveFile(dir + "/a", true));
    EXPECT_FALSE(FileUtil::Exists(dir + "/a"));
    EXPECT_TRUE(FileUtil::RemoveFile(dir + "/to", false));
}

TEST(FileUtilNameTest, OnlyAPlainNameChoosesAFileInsideAFolder) {
    struct Case {
        std::string name;
        bool plain;
    };
    // A name is refused when it is empty, is "." or "..", or contains a slash or a zero byte.
    // Blanks, shell characters and a leading dot are allowed, and "..." is an ordinary name. The
    // zero-byte row passes its length explicitly, because the constructor would otherwise stop at
    // the zero and build the accepted name "a".
    const std::vector<Case> cases = {
        {"PCS-A.xml", true},
        {"with blanks and ;$(x).xml", true},
        {".hidden", true},
        {"...", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../SystemSetting.xml", false},
        {"/etc/passwd", false},
        {"a/b.xml", false},
        {"trailing/", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        // The brackets make an empty name visible in the failure output.
        SCOPED_TRACE("[" + c.name + "]");
        EXPECT_EQ(c.plain, FileUtil::IsPlainFileName(c.name));
    }
}

// Each failing operation answers false (or 0) and reports a file-operation
// error. The system-error reports pass on only the first of a process, so
// every case runs in a fresh process of its own (death-test style
// "threadsafe" re-runs this test binary for it).
TEST_F(FileUtilTest, FailuresAnswerFalseAndReportAFileOperationError) {
    // The child starts the binary anew and runs this test from its beginning, so it has its own
    // root and blocker file, and its reports start from zero.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A plain file standing where a folder is needed makes every operation
    // below fail, even for root.
    const std::string blocker = At("/blocker");
    Root().WriteFile(blocker, "x");
    const std::string missing = At("/missing/file");
    struct Case {
        const char* name;
        std::function<bool()> fails;  // true when the operation answered its failure value
        // Whether the failure also counts as a fault. Some answers are false without one, such as
        // creating a folder that exists or copying a missing source.
        bool reported;
    };
    // The last row runs the other way: RemoveAllFiles answers true because there is nothing to
    // remove, yet the listing that cannot open its folder still reports one error.
    const std::vector<Case> cases = {
        {"CreateDirectory recursive", [&] { return !FileUtil::CreateDirectory(blocker + "/d", true); }, true},
        {"CreateDirectory plain", [&] { return !FileUtil::CreateDirectory(At("/no/parent"), false); }, true},
        {"CreateDirectory existing", [&] { return !FileUtil::CreateDirectory(At("/"), false); }, false},
        {"CreateFile", [&] { return !FileUtil::CreateFile(blocker + "/f"); }, true},
        {"RemoveFile", [&] { return !FileUtil::RemoveFile(missing, true); }, true},
        {"RenameFile", [&] { return !FileUtil::RenameFile(missing, At("/x")); }, true},
        {"CopyFile missing source", [&] { return !FileUtil::CopyFile(missing, At("/x")); }, false},
        {"CopyFile", [&] { return !FileUtil::CopyFile(blocker, blocker + "/x"); }, true},
        {"MoveFile missing source", [&] { return !FileUtil::MoveFile(missing, At("/x")); }, false},
        {"MoveFile", [&] { return !FileUtil::MoveFile(blocker, blocker + "/x"); }, true},
        {"SetWritable", [&] { return !FileUtil::SetWritable(missing, true); }, true},
        {"CanWrite", [&] { return !FileUtil::CanWrite(missing); }, true},
        {"CanRead", [&] { return !FileUtil::CanRead(missing); }, true},
        {"GetFileSize", [&] { return FileUtil::GetFileSize(missing) == 0; }, true},
        {"TestWrite", [&] { return !FileUtil::TestWrite(blocker + "/d"); }, true},
        {"ListFiles", [&] { return FileUtil::ListFiles(blocker + "/d").empty(); }, true},
        {"CopyAllFiles", [&] { return !FileUtil::CopyAllFiles(blocker + "/d", At("/x")); }, true},
        {"RemoveAllFiles of nothing", [&] { return FileUtil::RemoveAllFiles(blocker + "/d"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The child hands its result back as an exit code: the number of reports if the operation
        // answered its failure value, or 100 if it did not. A wrong answer and a wrong count
        // therefore both miss the expected 0 or 1.
        const int expected = c.reported ? 1 : 0;
        // The report count is read before the root is destroyed, so cleaning up cannot change it.
        // The root is destroyed by hand because _Exit runs no destructors.
        EXPECT_EXIT(
            {
                const bool failed = c.fails();
                const std::size_t reports = faults_.ReportedCount();
                root_.reset();
                std::_Exit(failed ? static_cast<int>(reports) : 100);
            },
            ::testing::ExitedWithCode(expected), "");
    }
}

TEST_F(FileUtilTest, MessagesNameTheOperationThePathAndTheError) {
    LogCapture capture;
    const std::string missing = At("/missing/file");
    // Each failing copy, move and rename gets its own target (/x, /y, /z), so that its log line
    // can be told from the others.
    EXPECT_EQ(FileUtil::GetFileSize(missing), 0u);
    EXPECT_FALSE(FileUtil::CopyFile(missing, At("/x")));
    EXPECT_FALSE(FileUtil::MoveFile(missing, At("/y")));
    EXPECT_FALSE(FileUtil::RemoveFile(missing, false));
    EXPECT_FALSE(FileUtil::RenameFile(missing, At("/z")));
    EXPECT_FALSE(FileUtil::CreateDirectory(At("/"), false));  // exists already: no message
    // Each setter call is logged, including the last one, which sets the log flag to the value it
    // already has.
    Files()->SetDbWriteEnable(false);
    Files()->SetDbWriteEnable(true);
    Files()->SetLogWriteEnable(true);
    const std::string log = capture.Finish();
    struct Case {
        std::string line;
        std::size_t count;
    };
    // MoveFile logs the same "copy src file not exist" text as CopyFile; only the target differs.
    // Lines that end in an open bracket stop before the system's error text, which is checked
    // separately below.
    const std::vector<Case> cases = {
        {"[E] FlUtil Get fail size fail. file:[" + missing + "] [", 1},
        {"[E] FlUtil copy src file not exist. src:[" + missing + "] dest[" + At("/x") + "]", 1},
        {"[E] FlUtil copy src file not exist. src:[" + missing + "] dest[" + At("/y") + "]", 1},
        {"[E] FlUtil Del file fail. file:[" + missing + "] [", 1},
        {"[E] FlUtil Rename file m. file:[" + missing + "] -> [" + At("/z") + "] [", 1},
        {"Create directory fail", 0},
        {"[V] FlUtil SetDbWriteEnable:0", 1},
        {"[V] FlUtil SetDbWriteEnable:1", 1},
        {"[V] FlUtil SetLogWriteEnable:1", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(LogCapture::Count(log, c.line), c.count) << c.line << "\n" << log;
    // The error text follows in brackets.
    EXPECT_NE(log.find("Get fail size fail. file:[" + missing + "] [File not found"), std::string::npos) << log;
}

// ---- Folder listing ----

TEST_F(FileUtilTest, ListingSortsAndFilters) {
    const std::string dir = At("/db");
    // Written out of date order on purpose, so that the sorted result cannot come from the order
    // of creation.
    for (const char* name : {"measurement_log_20240102.db", "other.txt", "measurement_log_20240101.db"}) {
        Root().WriteFile(dir + "/" + name, "");
    }
    EXPECT_EQ(FileUtil::ListFilesContaining(dir, "measurement_log_20"),
              (std::vector<std::string>{"measurement_log_20240101.db", "measurement_log_20240102.db"}));
    const std::vector<std::string> all = FileUtil::ListFiles(dir);
    // Compared as sets, because this test fixes no order for ListFiles, unlike
    // ListFilesContaining.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
              (std::set<std::string>{"measurement_log_20240102.db", "other.txt", "measurement_log_20240101.db"}));
    // A missing folder is created and lists empty.
    EXPECT_TRUE(FileUtil::ListFiles(At("/new/folder")).empty());
    EXPECT_TRUE(IsDirectory(At("/new/folder")));
}

TEST_F(FileUtilTest, RemoveAllAndCopyAll) {
    const std::string empty = At("/empty");
    // The folder does not exist yet. Having nothing to remove counts as success, but having
    // nothing to copy counts as failure.
    EXPECT_TRUE(FileUtil::RemoveAllFiles(empty));
    EXPECT_FALSE(FileUtil::CopyAllFiles(empty, At("/dest")));

    const std::string dir = At("/full");
    Root().WriteFile(dir + "/a.txt", "A");
    Root().WriteFile(dir + "/sub/b.txt", "B");
    // The target folder is made before the copy, so this test does not show whether CopyAllFiles
    // would create it.
    ASSERT_TRUE(FileUtil::CreateDirectory(At("/dest"), true));
    EXPECT_TRUE(FileUtil::CopyAllFiles(dir, At("/dest")));
    EXPECT_EQ(Root().ReadFile("/dest/a.txt"), "A");
    // The copy goes down into subfolders and keeps their structure.
    EXPECT_EQ(Root().ReadFile("/dest/sub/b.txt"), "B");

    EXPECT_TRUE(FileUtil::RemoveAllFiles(dir));
    EXPECT_TRUE(FileUtil::ListFiles(dir).empty());
    // Only the contents go; the folder itself stays.
    EXPECT_TRUE(IsDirectory(dir));
}

// ---- Status-log archive ----

TEST_F(FileUtilTest, MoveOldStatusLogsMovesTodayAndOlder) {
    LogCapture capture;
    // Late on 5 January, so that the file of the 5th counts as today's and the one of the 6th as
    // still to come. The comparison goes by day: the 4th and 5th move, the 6th stays.
    Clock::Set(TimeStamp::ParseDateTime("2024-01-05 23:30:00")->GetTimestamp());
    const std::string folder = Files()->GetStatusLogDbDirPath();
    for (const char* name : {"status_log_20240104.db", "status_log_20240105.db", "status_log_20240106.db",
                             "status_log_x.db", "notes.txt", "status_log_2024010x.db"}) {
        // Each file holds its own name, so reading it after the move shows that the right content
        // arrived.
        Root().WriteFile(folder + "/" + name, name);
    }
    // The result is kept so that the clock can be reset before the checks begin.
    const bool moved = Files()->MoveOldStatusLogs();
    Clock::Reset();

    EXPECT_TRUE(moved);
    EXPECT_EQ(Root().ReadFile("/var/tmp/status_log_20240104.db"), "status_log_20240104.db");
    EXPECT_EQ(Root().ReadFile("/var/tmp/status_log_20240105.db"), "status_log_20240105.db");
    const std::vector<std::string> left = FileUtil::ListFiles(folder);
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
              (std::set<std::string>{"status_log_20240106.db", "status_log_x.db", "notes.txt",
                                     "status_log_2024010x.db"}));
    const std::vector<std::string> archived = FileUtil::ListFiles(FileUtil::GetVarTmpDirPath());
    // Exactly the two dated files arrived, so none of the skipped ones was copied as well.
    EXPECT_EQ(archived.size(), 2u);

    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[V] FlUtil after current day file not move. status_log_20240106.db"), 1u) << log;
    // A name that starts like a dated log but whose date does not parse is logged as an error and
    // left in place. status_log_x.db and notes.txt are passed over without a log line.
    EXPECT_EQ(LogCapture::Count(log, "[E] FlUtil get target timestamp not db file. status_log_2024010x.db"), 1u);
    EXPECT_EQ(LogCapture::Count(log, "status_log_x.db"), 0u);
    EXPECT_EQ(LogCapture::Count(log, "notes.txt"), 0u);
}

TEST_F(FileUtilTest, MoveOldStatusLogsReportsAFailedMove) {
    LogCapture capture;
    Clock::Set(TimeStamp::ParseDateTime("2024-01-05 00:00:00")->GetTimestamp());
    const std::string folder = Files()->GetStatusLogDbDirPath();
    Root().WriteFile(folder + "/status_log_20240101.db", "");
    // "/var/tmp" is a plain file: nothing can go there.
    Root().WriteFile("/var/tmp", "");
    const bool moved = Files()->MoveOldStatusLogs();
    Clock::Reset();
    EXPECT_FALSE(moved);
    // A failed move must not lose the log: the source file is still in its folder.
    EXPECT_TRUE(FileUtil::Exists(folder + "/status_log_20240101.db"));
    // The message names the target path, not the source, and the reason follows after "exp:".
    EXPECT_EQ(LogCapture::Count(capture.Finish(),
                                "[E] FlUtil move failed. " + At("/var/tmp/status_log_20240101.db") + " exp:"),
              1u);
}

// ---- Write-enable flags ----

TEST_F(FileUtilTest, WriteEnableFlagsAreIndependent) {
    FileUtil* files = Files();
    EXPECT_TRUE(files->IsDbWriteEnable());
    EXPECT_TRUE(files->IsLogWriteEnable());
    files->SetDbWriteEnable(false);
    EXPECT_FALSE(files->IsDbWriteEnable());
    EXPECT_TRUE(files->IsLogWriteEnable());
    files->SetLogWriteEnable(false);
    // Turning one flag on must not bring the other back: the log flag stays off.
    files->SetDbWriteEnable(true);
    EXPECT_TRUE(files->IsDbWriteEnable());
    EXPECT_FALSE(files->IsLogWriteEnable());
    // A fresh instance starts with both on.
    FileUtil::ResetInstanceForTest();
    // The log flag was off until the reset, so true here comes from the new instance. It is
    // fetched through Files(), since files was taken from the instance before the reset.
    EXPECT_TRUE(Files()->IsLogWriteEnable());
}

}  // namespace
}  // namespace orvf
