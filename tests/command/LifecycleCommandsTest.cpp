/*
 * Sends the logger's life-cycle, script and file transfer commands through the command executor
 * and checks both the reply and what was set in motion. Programs are not started: a recording
 * runner keeps the argument vector of each call and returns the result a test has queued. Calls to
 * the logger core land in a recorder as well, which lists them by name in order. A test therefore
 * queues a result, executes a command, and then compares status, code and message with the
 * recorded arguments or calls. One test also holds the life-cycle lock to show which commands wait
 * for it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "command/CommandLifecycleLock.h"
#include "command/ReceiveRequestCommandExecutor.h"
#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestRoot.h"
#include "support/ZoneGuard.h"

namespace orvf {
namespace {

using namespace command_test;
using Argv = std::vector<std::string>;

// Numbers the values from 1 in the order given. They are not escaped, so quotes and line breaks
// are fine but "<" and "&" are not.
std::string Parameters(const std::vector<std::string>& values) {
    std::string data = "<requestData>";
    for (std::size_t i = 0; i < values.size(); ++i) {
        data += "<p x=\"" + std::to_string(i + 1) + "\">" + values[i] + "</p>";
    }
    return data + "</requestData>";
}

// Without parameters the request carries no requestData at all, rather than an empty one. The
// executor is new for each call, which also lets a second thread use this helper.
Response Execute(const std::string& command, const std::vector<std::string>& parameters = {}) {
    ReceiveRequestCommandExecutor executor;
    return Read(executor.Execute(Request("12", command, parameters.empty() ? "" : Parameters(parameters))));
}

class LifecycleCommandsTest : public ::testing::Test {
protected:
    // Empty when no program ran, so a case that expects a refusal simply lists an empty vector.
    Argv LastArgv() const {
        const auto calls = runner_->Calls();
        return calls.empty() ? Argv{} : calls.back().argv;
    }

    TestRoot root_;
    ScopedRecordingProcessRunner runner_;
    ScopedLifecycle lifecycle_;
};

TEST_F(LifecycleCommandsTest, ScriptsRunAsArgumentVectorsWithTheirRawStatus) {
    // The date command takes UTC and hands the script local time, so the zone has to be fixed:
    // 20240131235959 plus nine hours is 2024-02-01 08:59:59, across the end of the month.
    const ZoneGuard zone("Asia/Tokyo");
    struct Case {
        const char* command;
        std::vector<std::string> parameters;
        ProcessResult result;
        Argv argv;
        std::string status;
        std::string code;
        std::string message;
    };
    const std::string apk = root_.PathOf("/usr/local/talcee/package_newest");
    const std::string reset = root_.PathOf("/usr/local/talscripts/initial_reset.sh");
    const std::string set_date = root_.PathOf("/usr/local/talntp/set_date.sh");
    // The number in the messages is the raw wait status, not the exit code: exit 1 gives 1 * 256 =
    // 256, exit 2 gives 512, signal 9 gives 9 and a timeout -1. An empty message on a failure row
    // means that it is not compared. Dates that are refused have a success queued, so their
    // failure cannot come from the script.
    const Case cases[] = {
        {"UpdateApkForLogger", {}, RecordingProcessRunner::Exited(0), {"/bin/bash", apk}, "SUCCESS", "", ""},
        {"UpdateApkForLogger",
         {},
         RecordingProcessRunner::Exited(1),
         {"/bin/bash", apk},
         "FAILURE",
         "500",
         "execute command error. [256]"},
        {"NetworkReset",
         {},
         RecordingProcessRunner::Signalled(9),
         {"/bin/bash", reset},
         "FAILURE",
         "500",
         "execute command error. [9]"},
        {"NetworkReset",
         {},
         RecordingProcessRunner::TimedOut(),
         {"/bin/bash", reset},
         "FAILURE",
         "500",
         "execute command error. [-1]"},
        {"SetDateForLogger",
         {"20240131235959"},
         RecordingProcessRunner::Exited(0),
         {"/bin/bash", set_date, "2024-02-01 08:59:59"},
         "SUCCESS",
         "",
         ""},
        {"SetDateForLogger", {"at 20240131235959"}, RecordingProcessRunner::Exited(0), {}, "FAILURE", "400", ""},
        {"SetDateForLogger",
         {"20240131235959"},
         RecordingProcessRunner::Exited(2),
         {"/bin/bash", set_date, "2024-02-01 08:59:59"},
         "FAILURE",
         "500",
         "Date change processing failure [512]"},
        {"SetDateForLogger",
         {"2024013123595"},
         RecordingProcessRunner::Exited(0),
         {},
         "FAILURE",
         "400",
         "Fromat error. date string [2024013123595]"},
        {"SetDateForLogger",
         {},
         RecordingProcessRunner::Exited(0),
         {},
         "FAILURE",
         "400",
         "Fromat error. date string is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + (c.parameters.empty() ? "" : c.parameters[0]));
        // Forgets the call of the case before, which LastArgv would otherwise return for a command
        // that runs nothing.
        runner_->Clear();
        runner_->QueueResult(c.result);
        const Response response = Execute(c.command, c.parameters);
        EXPECT_EQ(c.status, response.status);
        EXPECT_EQ(c.code, response.code);
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, response.message);
        }
        EXPECT_EQ(c.argv, LastArgv());
    }
}

TEST_F(LifecycleCommandsTest, LoggerCommandsReachTheLoggerCore) {
    EXPECT_EQ("SUCCESS", Execute("LoggingStopForLogger").status);
    EXPECT_EQ("SUCCESS", Execute("LoggingStartForLogger").status);
    EXPECT_EQ("SUCCESS", Execute("StopOrvalenLogger").status);
    // The core's edit state 3 is reported as "1", so the reply is a translated value and not the
    // number itself.
    lifecycle_->edit_state = 3;
    EXPECT_EQ("1", Execute("GetEditStateForLogger").record);
    const std::string state = Execute("GetLoggerStateForLogger").record;
    EXPECT_TRUE(state == "1" || state == "2" || state == "3" || state == "4") << state;
    // Only the three commands that change something are listed; the two queries leave no entry,
    // and no program was run for any of them.
    EXPECT_EQ((std::vector<std::string>{"StopLogging", "StartLogging", "KillLoggerProcess"}), lifecycle_->Calls());
    EXPECT_EQ(0u, runner_->CallCount());

    // A restart whose watchdog signal cannot be sent leaves the logger running.
    runner_->QueueResult(RecordingProcessRunner::Exited(1));
    const Response failed = Execute("Restart");
    EXPECT_EQ("FAILURE", failed.status);
    EXPECT_EQ("500", failed.code);
    EXPECT_EQ("execute command error. [256]", failed.message);
    EXPECT_EQ((Argv{"killall", "-SIGUSR1", "WdtCheck.py"}), LastArgv());
    // The recorder still holds the first three calls. The restart adds the start of the reboot
    // sequence and, once the signal has failed, its cancelling and a fresh start of logging.
    EXPECT_EQ((std::vector<std::string>{"StopLogging", "StartLogging", "KillLoggerProcess", "StartRebootSequence",
                                        "CancelRebootSequence", "StartLogging"}),
              lifecycle_->Calls());
}

// A life-cycle command waits for the one that runs; a server stop ends the
// wait and nothing is done. A query does not wait.
TEST_F(LifecycleCommandsTest, LifeCycleCommandsWaitForEachOther) {
    // Declared outside the block that holds the lock. The future of an async task waits for its
    // thread when destroyed, so if the block is left early the lock is released first and the
    // command can finish.
    std::future<Response> waiting;
    {
        const CommandLifecycleLock running;
        ASSERT_TRUE(running.IsHeld());
        waiting = std::async(std::launch::async, [] { return Execute("LoggingStopForLogger"); });
        EXPECT_EQ("SUCCESS", Execute("GetEditStateForLogger").status);
        // Still waiting after 50 ms while the query above has already been answered, although the
        // lock was held for both.
        EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(50)));
        // Has to come before the get below, which would otherwise wait forever for a command that
        // waits for this thread's lock.
        CommandLifecycleLock::SetStopping(true);
        const Response refused = waiting.get();
        EXPECT_EQ("500", refused.code);
        // The flag is static and outlives the test; left set, it would have the next life-cycle
        // command refused when it has to wait.
        CommandLifecycleLock::SetStopping(false);
    }
    // The refused command did not reach the core. The same command goes through once the lock is
    // free.
    EXPECT_TRUE(lifecycle_->Calls().empty());
    EXPECT_EQ("SUCCESS", Execute("LoggingStopForLogger").status);
    EXPECT_EQ((std::vector<std::string>{"StopLogging"}), lifecycle_->Calls());
}

TEST_F(LifecycleCommandsTest, FileTransferStaysInsideItsFoldersAndPassesValuesWhole) {
    FoundationSettings::Values settings = FoundationSettings::Get();
    // A space and a semicolon would split the password if the call went through a shell; it is
    // expected back as one argument.
    settings.sftp_pass = "p w;d";
    FoundationSettings::Set(settings);
    const std::string script = root_.PathOf(settings.sftp_operation_script_path);
    const std::string log_folder = FileUtil::GetInstance()->GetLogDirPath();
    root_.WriteFile("/var/tmp/a.txt", "a");
    root_.WriteFile(log_folder + "/b.log", "b");
    // The first link lies inside an allowed folder but leads out of it, the second leads to a file
    // within the same folder. The upload of the first is refused, and so is saving onto the
    // second.
    ASSERT_EQ(0, ::symlink("/etc/passwd", root_.PathOf("/var/tmp/passwd").c_str()));
    ASSERT_EQ(0, ::symlink(root_.PathOf("/var/tmp/a.txt").c_str(), root_.PathOf("/var/tmp/link.txt").c_str()));
    const std::string tricky = "dir/a b 'c' \"d\"; rm -rf ~ $(id)";

    struct Case {
        const char* command;
        std::vector<std::string> parameters;
        std::string status;
        std::string code;
        std::string record;
        Argv argv;  // empty: nothing ran
    };
    // Requests name paths as the logger sees them, while the expected arguments carry the test
    // root in front. A local file that may not be uploaded gives 701; a bad remote name or save
    // target gives 400. A name is refused when it, or its last part as in "dir/-x", starts with a
    // dash, since a program could take it for an option. Quotes, blanks and "$(id)" in a remote
    // name are passed on unchanged.
    const Case cases[] = {
        {"UploadFile",
         {"/var/tmp/a.txt", tricky},
         "SUCCESS",
         "",
         "a.txt",
         {script, settings.sftp_server_url, settings.sftp_user_name, "p w;d", "put", root_.PathOf("/var/tmp/a.txt"),
          tricky}},
        {"UploadFile",
         {log_folder.substr(root_.Path().size()) + "/b.log", "x"},
         "SUCCESS",
         "",
         "b.log",
         {script, settings.sftp_server_url, settings.sftp_user_name, "p w;d", "put", log_folder + "/b.log", "x"}},
        {"UploadFile", {"/etc/passwd", "x"}, "FAILURE", "701", "", {}},
        {"UploadFile", {"/var/tmp/../../../../../../etc/passwd", "x"}, "FAILURE", "701", "", {}},
        {"UploadFile", {"/var/tmp/passwd", "x"}, "FAILURE", "701", "", {}},
        {"UploadFile", {"/var/tmp/missing.txt", "x"}, "FAILURE", "701", "", {}},
        {"UploadFile", {"var/tmp/a.txt", "x"}, "FAILURE", "701", "", {}},
        {"UploadFile", {"/var/tmp/a.txt", "-oProxyCommand=id"}, "FAILURE", "400", "", {}},
        {"UploadFile", {"/var/tmp/a.txt", "x\ny"}, "FAILURE", "400", "", {}},
        {"UploadFile", {"/var/tmp/a.txt", "dir/-x"}, "FAILURE", "400", "", {}},
        {"UploadFile", {"/var/tmp/a.txt"}, "FAILURE", "400", "", {}},
        {"SaveFile",
         {tricky, "/var/tmp/new.txt"},
         "SUCCESS",
         "",
         "",
         {script, settings.sftp_server_url, settings.sftp_user_name, "p w;d", "get", tricky,
          root_.PathOf("/var/tmp/new.txt")}},
        {"SaveFile", {"src", "/var/tmp/link.txt"}, "FAILURE", "400", "", {}},
        {"SaveFile", {"src", "/etc/passwd"}, "FAILURE", "400", "", {}},
        {"SaveFile", {"src", "/var/tmp/../../etc/cron.d/x"}, "FAILURE", "400", "", {}},
        {"SaveFile", {"-src", "/var/tmp/new.txt"}, "FAILURE", "400", "", {}},
        {"SaveFile", {"src", "/var/tmp/-new.txt"}, "FAILURE", "400", "", {}},
        {"SaveFile", {"src"}, "FAILURE", "400", "", {}},
        {"UploadNormalLog", {"-x"}, "FAILURE", "400", "", {}},
    };
    for (const Case& c : cases) {
        // Uses the first parameter for the trace, so a row needs at least one.
        SCOPED_TRACE(std::string(c.command) + " " + c.parameters[0]);
        runner_->Clear();
        const Response response = Execute(c.command, c.parameters);
        EXPECT_EQ(c.status, response.status);
        EXPECT_EQ(c.code, response.code);
        EXPECT_EQ(c.record, response.record);
        EXPECT_EQ(c.argv, LastArgv());
    }

    runner_->QueueResult(RecordingProcessRunner::Exited(1));
    const Response failed = Execute("SaveFile", {"src", "/var/tmp/new.txt"});
    EXPECT_EQ("500", failed.code);
    // The message repeats the path as it was requested, without the test root that the script's
    // argument has.
    EXPECT_EQ("download failed src:[src] dest:[/var/tmp/new.txt]", failed.message);
}

}  // namespace
}  // namespace orvf
