/*
 * Checks how the time zone, package version, board serial and SFTP helpers start outside programs
 * and what they make of the outcome. Most tests share a fixture with a test root for files and a
 * recording runner in place of real processes: a test queues process results, calls a helper, then
 * compares its return value and the recorded argument vectors. Results must be queued before the
 * call that uses them, and table tests clear the runner between cases so that call counts start
 * again. The last two tests use the real runner, with shell scripts written into the test root or
 * with none there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "foundation/DeviceUtility.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/PackageVersionUtil.h"
#include "foundation/SftpUtil.h"
#include "foundation/TimeUtil.h"
#include "support/FoundationSettingsChange.h"
#include "support/LogCapture.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using Argv = std::vector<std::string>;

// Holds spaces, a semicolon, a command substitution and both kinds of quotes. A shell would split
// or expand it, so finding it unchanged as one element of an argument vector shows that no shell
// has parsed it.
const std::string kTricky = "a b; rm -rf / $(id) \"q\" 'q'";

// Gives each test its own root and its own recording runner. A new runner also means that no board
// serial kept from an earlier test is reused, so a test that asks for the serial once need not
// forget it first.
class SystemCommandTest : public ::testing::Test {
protected:

    // Members are destroyed in reverse order, so the runner goes before the root whose paths it
    // may have recorded.
    TestRoot root_;
    ScopedRecordingProcessRunner runner_;
};

// ---- Time zone ----

TEST_F(SystemCommandTest, TimezoneGoesToTimedatectlAsOneArgument) {
    struct Case {
        ProcessResult result;
        bool expected;
    };
    // Only a program that ran and exited with 0 counts as success; exit status 1 and a program
    // that could not start both give false.
    const std::vector<Case> cases = {
        {RecordingProcessRunner::Exited(0), true},
        {RecordingProcessRunner::Exited(1), false},
        {RecordingProcessRunner::NotStarted(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.exit_status);
        // Without clearing, calls of earlier cases would still be recorded and the count of 1
        // below would hold for the first case only.
        runner_->Clear();
        runner_->QueueResult(c.result);
        EXPECT_EQ(TimeUtil::SetTimezone(kTricky), c.expected);
        ASSERT_EQ(runner_->CallCount(), 1u);
        EXPECT_EQ(runner_->Calls()[0].argv, (Argv{"timedatectl", "set-timezone", kTricky}));
    }
}

// ---- Package versions ----

const char* const kDpkgListing =
    "Desired=Unknown/Install/Remove/Purge/Hold\n"
    "| Status=Not/Inst/Conf-files/Unpacked/halF-conf/Half-inst/trig-aWait/Trig-pend\n"
    "|/ Err?=(none)/Reinst-required (Status,Err: uppercase=bad)\n"
    "||/ Name           Version      Architecture Description\n"
    "+++-==============-============-============-=================================\n"
    "ii  adduser        3.134        all          add and remove users and groups\n"
    "rc  removed-pkg    1.0-1        amd64        configuration files only\n"
    "ii  libc6:amd64    2.36-9+deb12u4 amd64      GNU C Library: Shared libraries\n"
    "iU  half-done      0.9          amd64        unpacked only\n"
    " ii not-at-start   1.0          all          indented\n"
    "ii  orvfd          20220725     armhf        the daemon";

// A package is reported when its name is in the list file and its row starts with "ii". The "rc"
// and "iU" rows and the name without a row give no entry. libc6:amd64 is matched with its
// architecture suffix, and orvfd shows that a last row without a newline is read too.
TEST_F(SystemCommandTest, PackageVersionsOfListedInstalledPackages) {
    runner_->QueueResult(RecordingProcessRunner::Exited(0, kDpkgListing));
    root_.WriteFile("/var/tmp/package_list", "adduser\nnot-installed\nremoved-pkg\nhalf-done\nlibc6:amd64\norvfd\n");
    // The result is merged into the caller's map: "stale" is replaced by 3.134, while a key that
    // is not in the list file keeps its value.
    std::map<std::string, std::string> versions{{"untouched", "1"}, {"adduser", "stale"}};

    // Listed packages that are missing or not fully installed are no error; the call still returns
    // 0.
    EXPECT_EQ(PackageVersionUtil::GetPackageVersions(versions), 0);
    EXPECT_EQ(versions, (std::map<std::string, std::string>{{"untouched", "1"},
                                                            {"adduser", "3.134"},
                                                            {"libc6:amd64", "2.36-9+deb12u4"},
                                                            {"orvfd", "20220725"}}));
    const auto calls = runner_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (Argv{"dpkg", "-l"}));
    // The versions are read from the program's output, so the call has to ask for it to be
    // captured.
    EXPECT_TRUE(calls[0].capture_output);
}

// Either input may be missing, the listing or the list file. Both cases return -1 and leave the
// caller's map exactly as it was, so no half-filled result is seen.
TEST_F(SystemCommandTest, PackageVersionsFailures) {
    struct Case {
        const char* name;
        ProcessResult listing;
        bool list_file;
    };
    const std::vector<Case> cases = {
        {"listing cannot run", RecordingProcessRunner::NotStarted(), true},
        {"no package list file", RecordingProcessRunner::Exited(0, kDpkgListing), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a root of its own, otherwise the list file written for the first case
        // would still be there for the second, which needs it absent.
        TestRoot root;
        if (c.list_file) root.WriteFile("/var/tmp/package_list", "adduser\n");
        runner_->QueueResult(c.listing);
        std::map<std::string, std::string> versions{{"untouched", "1"}};
        EXPECT_EQ(PackageVersionUtil::GetPackageVersions(versions), -1);
        EXPECT_EQ(versions, (std::map<std::string, std::string>{{"untouched", "1"}}));
    }
}

// The configured path is looked up below the test root, and a space in it does no harm. No list is
// written at the default path, so success shows that the setting was used.
TEST_F(SystemCommandTest, PackageListPathComesFromTheSettingRooted) {
    ChangeFoundationSettings([](FoundationSettings::Values& v) { v.package_list_file_path = "/opt/lists/my packages"; });
    root_.WriteFile("/opt/lists/my packages", "adduser\n");
    runner_->QueueResult(RecordingProcessRunner::Exited(0, kDpkgListing));
    std::map<std::string, std::string> versions;
    EXPECT_EQ(PackageVersionUtil::GetPackageVersions(versions), 0);
    EXPECT_EQ(versions, (std::map<std::string, std::string>{{"adduser", "3.134"}}));
}

// ---- Board serial ----

TEST_F(SystemCommandTest, BoardSerialIsTheLastPieceOfOutput) {
    struct Case {
        const char* name;
        ProcessResult result;
        std::string serial;
    };
    // Output is read in pieces of at most 31 characters and the last piece wins. These 40
    // characters plus a newline give a first piece of 31 and a second of "123456789" with the
    // newline, which is then trimmed.
    const std::string long_line = "0123456789012345678901234567890123456789";  // 40 characters
    // With exactly 31 characters the newline forms a piece of its own, which trims to an empty
    // serial. Exit status 3 still yields SN-3, unlike the other helpers, where a non-zero status
    // fails the call.
    const std::vector<Case> cases = {
        {"two lines", RecordingProcessRunner::Exited(0, "header line\n  SN-0042  \n"), "SN-0042"},
        {"no final newline", RecordingProcessRunner::Exited(0, "first\nSN-7"), "SN-7"},
        {"nothing", RecordingProcessRunner::Exited(0, ""), ""},
        {"long line in pieces", RecordingProcessRunner::Exited(0, long_line + "\n"), "123456789"},
        {"31 characters and newline", RecordingProcessRunner::Exited(0, long_line.substr(0, 31) + "\n"), ""},
        {"exit status ignored", RecordingProcessRunner::Exited(3, "SN-3\n"), "SN-3"},
        {"tool missing", RecordingProcessRunner::NotStarted(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner_->Clear();
        // The serial is kept after the first call. If it were not forgotten here, later cases
        // would get the first case's answer and the tool would not run.
        DeviceUtility::ForgetBoardSerialForTest();
        runner_->QueueResult(c.result);
        EXPECT_EQ(DeviceUtility::GetBoardSerial(), c.serial);
        ASSERT_EQ(runner_->CallCount(), 1u);
        EXPECT_EQ(runner_->Calls()[0].argv, (Argv{root_.PathOf("/usr/local/bin/substratecode-generator")}));
        EXPECT_TRUE(runner_->Calls()[0].capture_output);
    }
}

// The serial of a board does not change while the daemon runs: the tool runs
// once, its answer (a failure too) is reused.
TEST_F(SystemCommandTest, BoardToolRunsOncePerRunner) {
    struct Case {
        const char* name;
        ProcessResult result;
        std::string serial;
    };
    const std::vector<Case> cases = {
        {"serial", RecordingProcessRunner::Exited(0, "SN-7\n"), "SN-7"},
        {"tool missing", RecordingProcessRunner::NotStarted(), ""},
        {"tool hangs", RecordingProcessRunner::TimedOut(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceUtility::ForgetBoardSerialForTest();
        runner_->Clear();
        runner_->QueueResult(c.result);
        // Any further run of the tool would answer OTHER, so a repeated start shows up in the
        // returned serial as well as in the call count.
        runner_->SetDefaultResult(RecordingProcessRunner::Exited(0, "OTHER\n"));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(DeviceUtility::GetBoardSerial(), c.serial);
        EXPECT_EQ(runner_->CallCount(), 1u);
    }
    // Another runner in force is another start: the tool runs again.
    ScopedRecordingProcessRunner other;
    // Nothing was forgotten by hand here, so SN-8 shows that the kept answer belongs to the runner
    // it came from.
    other->QueueResult(RecordingProcessRunner::Exited(0, "SN-8\n"));
    EXPECT_EQ(DeviceUtility::GetBoardSerial(), "SN-8");
    EXPECT_EQ(other->CallCount(), 1u);
}

// ---- SFTP ----

TEST_F(SystemCommandTest, SftpOperationsPassSixArgumentsUntouched) {
    // Every setting contains a space or shell characters, so that each of them, the script path
    // included, is shown to stay one argument.
    ChangeFoundationSettings([](FoundationSettings::Values& v) {
        v.sftp_server_url = "files.example; x";
        v.sftp_user_name = "user name";
        v.sftp_pass = "p@ss \"word\"; $(id)";
        v.sftp_operation_script_path = "/opt/scripts/sftp op.sh";
    });
    // The three operations have the same signature, so a plain function pointer lets one loop
    // drive them all.
    struct Case {
        const char* operation;
        bool (*call)(const std::string&, const std::string&);
    };
    const std::vector<Case> cases = {
        {"put", &SftpUtil::Put},
        {"get", &SftpUtil::Get},
        {"getall", &SftpUtil::GetAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        runner_->Clear();
        // The queue is used in order: the first call succeeds, the second sees exit status 2 and
        // the third a program that did not start. The last two must both come back as false.
        runner_->QueueResult(RecordingProcessRunner::Exited(0));
        runner_->QueueResult(RecordingProcessRunner::Exited(2));
        runner_->QueueResult(RecordingProcessRunner::NotStarted());
        EXPECT_TRUE(c.call("/remote dir/" + kTricky, "/local;dir"));
        EXPECT_FALSE(c.call("a", "b"));
        EXPECT_FALSE(c.call("a", "b"));
        const auto calls = runner_->Calls();
        ASSERT_EQ(calls.size(), 3u);
        // The vector has seven elements: the rooted script path, then server, user, password,
        // operation, and the two paths in the order the caller gave them.
        EXPECT_EQ(calls[0].argv, (Argv{root_.PathOf("/opt/scripts/sftp op.sh"), "files.example; x", "user name",
                                       "p@ss \"word\"; $(id)", c.operation, "/remote dir/" + kTricky, "/local;dir"}));
    }
}

// An empty password must still take its place in the vector. If it were dropped, the size would be
// 6 and the operation would move from index 4 to index 3, where the script expects the password.
TEST_F(SystemCommandTest, SftpPasswordMayBeEmpty) {
    // An empty value can only come from the file (a set refuses it).
    ChangeFoundationSettings([](FoundationSettings::Values& v) { v.sftp_pass.clear(); });
    ASSERT_EQ(FoundationSettings::Get().sftp_pass, "");
    EXPECT_TRUE(SftpUtil::Get("a", "b"));
    const Argv argv = runner_->Calls().at(0).argv;
    ASSERT_EQ(argv.size(), 7u);
    EXPECT_EQ(argv[3], "");
    EXPECT_EQ(argv[4], "get");
}

// Runs a success, a non-zero exit and two kinds of failed start with a distinctive password, then
// searches the logs for it. The check on the recorded vector proves that the password was really
// in use.
TEST_F(SystemCommandTest, PasswordNeverReachesALog) {
    LogCapture capture;
    const std::string password = "Pw-9f8e7d-secret";
    ChangeFoundationSettings([&password](FoundationSettings::Values& v) { v.sftp_pass = password; });
    runner_->QueueResult(RecordingProcessRunner::Exited(0));
    runner_->QueueResult(RecordingProcessRunner::Exited(1));
    runner_->QueueResult(RecordingProcessRunner::NotStarted());
    EXPECT_TRUE(SftpUtil::Put("a", "b"));
    EXPECT_FALSE(SftpUtil::Get("a", "b"));
    EXPECT_FALSE(SftpUtil::GetAll("a", "b"));
    EXPECT_EQ(runner_->Calls().at(0).argv.at(3), password);
    // The real runner with a script that is not there.
    ProcessRunner::SetInstanceForTest(nullptr);
    EXPECT_FALSE(SftpUtil::Put("a", "b"));
    // The recording runner is put back before the fixture ends, so that it is again the one in
    // force when its scope closes.
    ProcessRunner::SetInstanceForTest(runner_.Get());
    // A marker that must be found once. Without it, a log that was never written would also
    // contain no password and the test would prove nothing.
    LoggerLog::Info("Test", "log is open");

    const std::string log = capture.Finish();
    ASSERT_EQ(LogCapture::Count(log, "log is open"), 1u);
    EXPECT_EQ(LogCapture::Count(capture.AllLogs(), password), 0u) << capture.AllLogs();
}

// Log texts are compared letter by letter, so a changed wording in the helpers has to be changed
// here too. The two package message counts, 2 and 1, add up to the three failed package calls.
TEST_F(SystemCommandTest, FailureMessages) {
    LogCapture capture;
    runner_->QueueResult(RecordingProcessRunner::NotStarted());
    EXPECT_EQ(DeviceUtility::GetBoardSerial(), "");
    std::map<std::string, std::string> versions;
    runner_->QueueResult(RecordingProcessRunner::NotStarted());
    EXPECT_EQ(PackageVersionUtil::GetPackageVersions(versions), -1);
    runner_->QueueResult(RecordingProcessRunner::TimedOut());
    EXPECT_EQ(PackageVersionUtil::GetPackageVersions(versions), -1);
    runner_->QueueResult(RecordingProcessRunner::Exited(0, kDpkgListing));
    EXPECT_EQ(PackageVersionUtil::GetPackageVersions(versions), -1);  // no package list file
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[F] DevUtl popen substratecode-generator err."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[I] PackVerUtil PackList not found."), 2u);
    EXPECT_EQ(LogCapture::Count(log, "[I] PackVerUtil Colud not load PackList."), 1u);
}

// ---- Time-outs ----

// Each program gets a time-out that fits it, and a program killed at its
// time-out is a failure.
TEST_F(SystemCommandTest, EachProgramHasItsTimeOutAndATimeOutFails) {
    using std::chrono::milliseconds;
    // Needed for the package case to succeed at all; without the list file it would fail even with
    // a good listing, and the time-out would not be what decides.
    root_.WriteFile("/var/tmp/package_list", "adduser\n");
    struct Case {
        const char* name;
        bool (*call)();
        std::string program;
        milliseconds timeout;
    };
    // Captureless lambdas bring helpers with different results down to one bool, where true means
    // success. The time limits are 5 seconds for the two system tools, 3 for the board tool and 15
    // minutes for a transfer.
    const std::vector<Case> cases = {
        {"time zone", [] { return TimeUtil::SetTimezone("Asia/Tokyo"); }, "timedatectl", std::chrono::seconds(5)},
        {"package versions",
         [] {
             std::map<std::string, std::string> versions;
             // An empty map would also come with a return value of 0, so both are checked to be
             // sure that the listing was read.
             return PackageVersionUtil::GetPackageVersions(versions) == 0 && !versions.empty();
         },
         "dpkg", std::chrono::seconds(5)},
        {"board serial",
         [] {
             // Forgetting the serial on every call makes the tool run twice per case, as the count
             // of 2 below requires.
             DeviceUtility::ForgetBoardSerialForTest();
             return !DeviceUtility::GetBoardSerial().empty();
         },
         root_.PathOf("/usr/local/bin/substratecode-generator"), std::chrono::seconds(3)},
        {"sftp put", [] { return SftpUtil::Put("a", "b"); }, root_.PathOf("/usr/local/etc/orvfscript/sftp_operation.sh"),
         std::chrono::minutes(15)},
        {"sftp get", [] { return SftpUtil::Get("a", "b"); }, root_.PathOf("/usr/local/etc/orvfscript/sftp_operation.sh"),
         std::chrono::minutes(15)},
        {"sftp getall", [] { return SftpUtil::GetAll("a", "b"); },
         root_.PathOf("/usr/local/etc/orvfscript/sftp_operation.sh"), std::chrono::minutes(15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner_->Clear();
        // The same call is made twice, first with a good result and then with a time-out, so the
        // only difference between true and false is the time-out.
        runner_->QueueResult(RecordingProcessRunner::Exited(0, c.program == "dpkg" ? kDpkgListing : "SN-1\n"));
        EXPECT_TRUE(c.call());
        runner_->QueueResult(RecordingProcessRunner::TimedOut());
        EXPECT_FALSE(c.call());
        const auto calls = runner_->Calls();
        ASSERT_EQ(calls.size(), 2u);
        for (const auto& call : calls) {
            EXPECT_EQ(call.argv.at(0), c.program);
            EXPECT_EQ(call.timeout, c.timeout);
        }
    }
}

// ---- With the real runner and stand-in programs in the test root ----

void WriteExecutable(const TestRoot& root, const std::string& logical, const std::string& body) {
    root.WriteFile(logical, "#!/bin/sh\n" + body + "\n");
    // A script without the execute bit could not be started. A failed assertion here leaves only
    // this function, not the test that called it.
    ASSERT_EQ(::chmod(root.PathOf(logical).c_str(), 0755), 0);
}

TEST(SystemCommandRealRunnerTest, ScriptsReceiveExactlyTheirArguments) {
    TestRoot root;
    const std::string record = root.PathOf("/record");
    // The script puts each argument in brackets, so "[a][b]" and "[a b]" can be told apart. The
    // record path goes into the script text as a real path, because the shell knows nothing of the
    // test root.
    WriteExecutable(root, "/usr/local/etc/orvfscript/sftp_operation.sh",
                    "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record + "'\nexit 0");
    EXPECT_TRUE(SftpUtil::Put(kTricky, "/dest dir"));
    const FoundationSettings::Values settings = FoundationSettings::Get();
    EXPECT_EQ(root.ReadFile(record), "[" + settings.sftp_server_url + "][" + settings.sftp_user_name + "][" +
                                         settings.sftp_pass + "][put][" + kTricky + "][/dest dir]");

    // Two lines are printed, and only the last one, without its surrounding spaces, becomes the
    // serial.
    WriteExecutable(root, "/usr/local/bin/substratecode-generator", "echo 'serial tool v1'\necho ' ABC-123 '");
    EXPECT_EQ(DeviceUtility::GetBoardSerial(), "ABC-123");
}

// The new root holds neither program. The failed start is reported through an empty serial and a
// false result, not through an exception.
TEST(SystemCommandRealRunnerTest, MissingBoardToolAndScript) {
    TestRoot root;
    EXPECT_EQ(DeviceUtility::GetBoardSerial(), "");
    EXPECT_FALSE(SftpUtil::GetAll("a", "b"));
}

}  // namespace
}  // namespace orvf
