#include "foundation/ProcessRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <chrono>
#include <thread>

#include "support/LogCapture.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

// Writes an executable shell script into the test root.
std::string WriteScript(const TestRoot& root, const std::string& name, const std::string& body) {
    const std::string path = root.PathOf("/bin/" + name);
    root.WriteFile(path, "#!/bin/sh\n" + body + "\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
}

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Gone, or a zombie that only waits for an init that does not reap.
bool ProcessIsGone(pid_t pid) {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t paren = text.rfind(')');
    return paren != std::string::npos && text.compare(paren, 4, ") Z ") == 0;
}

bool NoChildLeft() {
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(ProcessRunnerTest, ExitStatusesAndStartFailures) {
    TestRoot root;
    const std::string killer = WriteScript(root, "killer", "kill -TERM $$");
    const std::string not_executable = root.PathOf("/plain.txt");
    root.WriteFile(not_executable, "#!/bin/sh\n");
    struct Case {
        std::vector<std::string> argv;
        bool started;
        int exit_status;
        int wait_status;
    };
    const std::vector<Case> cases = {
        {{"/bin/true"}, true, 0, 0},
        {{"/bin/false"}, true, 1, 256},
        {{"/bin/sh", "-c", "exit 7"}, true, 7, 7 * 256},
        {{"true"}, true, 0, 0},  // looked up in PATH
        {{killer}, true, 128 + SIGTERM, SIGTERM},
        {{root.PathOf("/no/such/program")}, false, -1, -1},
        {{not_executable}, false, -1, -1},
        {{}, false, -1, -1},
    };
    ProcessRunner runner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? "(empty)" : c.argv[0]);
        const ProcessResult result = runner.Run(c.argv);
        EXPECT_EQ(result.started, c.started);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.wait_status, c.wait_status);
        EXPECT_EQ(result.output, "");
    }
}

TEST(ProcessRunnerTest, ArgumentsArriveUntouchedWithoutAShell) {
    TestRoot root;
    ProcessRunner runner;
    const std::string tricky = "a b; echo injected $(id) `id` \"q\" 'q' *";
    ProcessResult result = runner.Run({"/bin/echo", tricky}, true);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, tricky + "\n");

    // Every argument, empty ones included, arrives as one argument.
    const std::string script = WriteScript(root, "args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; exit 3");
    result = runner.Run({script, "", "two words", tricky}, true);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.output, "[][two words][" + tricky + "]");
}

TEST(ProcessRunnerTest, OutputIsCappedButReadToTheEnd) {
    ProcessRunner runner;
    // 200000 bytes: far more than a pipe holds, so the child would block
    // forever if the rest were not read.
    const ProcessResult result = runner.Run({"/bin/sh", "-c", "head -c 200000 /dev/zero | tr '\\0' x; exit 5"}, true, 10);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.output, "xxxxxxxxxx");
}

TEST(ProcessRunnerTest, ChildSeesOnlyStandardDescriptorsAndNoInput) {
    TestRoot root;
    // A descriptor of the daemon without close-on-exec must not reach the child.
    const int leaked = ::open(root.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(leaked, 0);
    ProcessRunner runner;
    // The shell looks at its own descriptors above 2 without a pipeline of its
    // own (a pipeline's ends would show up there for a moment).
    const std::string check = "for fd in $(seq 3 " + std::to_string(leaked + 8) +
                              "); do if [ -e /proc/$$/fd/$fd ]; then printf '%s ' \"$fd\"; fi; done; "
                              "[ -e /proc/$$/fd/0 ] && [ -e /proc/$$/fd/1 ] && [ -e /proc/$$/fd/2 ] && printf std";
    ProcessResult result = runner.Run({"/bin/sh", "-c", check}, true);
    ::close(leaked);
    EXPECT_EQ(result.output, "std");

    // Standard input is empty: a program reading it ends at once.
    result = runner.Run({"/bin/cat"}, true);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "");
}

TEST(ProcessRunnerTest, WaitsForTheProgramToEnd) {
    TestRoot root;
    const std::string marker = root.PathOf("/done");
    ProcessRunner runner;
    const ProcessResult result = runner.Run({"/bin/sh", "-c", "sleep 0.2; : > \"$0\"", marker});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(root.Exists(marker));
}

// A program still running at its time-out is ended with everything it
// started, even what ignores SIGTERM, and the call fails without output.
TEST(ProcessRunnerTest, TimeOutEndsTheProgramAndWhatItStarted) {
    TestRoot root;
    const std::string grandchild_file = root.PathOf("/grandchild");
    const std::string stubborn = WriteScript(
        root, "stubborn",
        "trap '' TERM\n"
        "sh -c 'echo $$ > \"$0\"; while :; do sleep 1; done' '" + grandchild_file + "' &\n"
        "echo started\n"
        "while :; do sleep 1; done");
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool capture_output;
        milliseconds timeout;
        bool has_grandchild;
    };
    const std::vector<Case> cases = {
        {"sleeps", {"/bin/sleep", "1000"}, false, milliseconds(300), false},
        {"no time at all", {"/bin/sleep", "1000"}, true, milliseconds(0), false},
        {"writes without end", {"/usr/bin/yes"}, true, milliseconds(300), false},
        // Time enough, on a loaded machine too, for its child to have started
        // and written its number before the time-out.
        {"ignores SIGTERM, as does its own child", {stubborn}, true, milliseconds(2000), true},
    };
    ProcessRunner runner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(grandchild_file.c_str());
        const SteadyClock::time_point start = SteadyClock::now();
        const ProcessResult result = runner.Run(c.argv, c.capture_output, 10, c.timeout);
        const milliseconds took = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
        EXPECT_TRUE(result.started);
        EXPECT_TRUE(result.timed_out);
        EXPECT_EQ(result.exit_status, -1);
        EXPECT_EQ(result.output, "");
        EXPECT_GE(took, c.timeout);
        EXPECT_LT(took, c.timeout + ProcessRunner::kKillGrace + std::chrono::seconds(10));
        EXPECT_TRUE(NoChildLeft());
        if (c.has_grandchild) {
            const std::string pid_text = root.ReadFile(grandchild_file);
            ASSERT_FALSE(pid_text.empty());
            const pid_t grandchild = static_cast<pid_t>(std::stol(pid_text));
            EXPECT_TRUE(WaitFor([&] { return ProcessIsGone(grandchild); }, milliseconds(5000)));
        }
    }
}

TEST(ProcessRunnerTest, TimeOutIsLoggedWithTheProgramOnly) {
    TestRoot root;
    LogCapture capture;
    const std::string script = WriteScript(root, "hangs", "exec sleep 1000");
    const std::string secret = "Pw-4c3b2a-secret";
    ProcessRunner runner;
    const ProcessResult result = runner.Run({script, "user", secret}, false, 0, milliseconds(200));
    EXPECT_TRUE(result.timed_out);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] ProcRun Program [" + script + "] did not end within 200 ms and was killed."),
              1u)
        << log;
    EXPECT_EQ(LogCapture::Count(capture.AllLogs(), secret), 0u);
    EXPECT_EQ(LogCapture::Count(capture.AllLogs(), "user"), 0u);
}

// A stop of the daemon ends the program it waits for at once, and every
// program started before the runner is resumed; afterwards programs run.
TEST(ProcessRunnerTest, StopEndsRunningAndLaterProgramsAtOnce) {
    TestRoot root;
    const std::string marker = root.PathOf("/started");
    const std::string script = WriteScript(root, "hangs", "echo x > \"" + marker + "\"; exec sleep 1000");
    ProcessRunner runner;
    struct Case {
        const char* name;
        bool stop_while_running;
    };
    for (const Case& c : {Case{"stop while it runs", true}, Case{"stop before it starts", false}}) {
        SCOPED_TRACE(c.name);
        ::unlink(marker.c_str());
        if (!c.stop_while_running) ProcessRunner::EndProgramsForStop();
        std::atomic<bool> done{false};
        ProcessResult result;
        SteadyClock::time_point stopped_at = SteadyClock::now();
        std::thread worker([&] {
            result = runner.Run({script}, false, 0, std::chrono::seconds(600));
            done = true;
        });
        if (c.stop_while_running) {
            EXPECT_TRUE(WaitFor([&] { return root.Exists("/started"); }, milliseconds(20000)));
            stopped_at = SteadyClock::now();
            ProcessRunner::EndProgramsForStop();
        }
        EXPECT_TRUE(WaitFor([&] { return done.load(); }, milliseconds(20000)));
        worker.join();
        const auto took = SteadyClock::now() - stopped_at;
        EXPECT_TRUE(result.timed_out);
        EXPECT_EQ(result.exit_status, -1);
        // SIGTERM ends sleep at once; the grace is the bound.
        EXPECT_LT(took, ProcessRunner::kKillGrace + std::chrono::seconds(3));
        ProcessRunner::ResumePrograms();
        const ProcessResult after = runner.Run({"/bin/sh", "-c", "exit 3"});
        EXPECT_FALSE(after.timed_out);
        EXPECT_EQ(after.exit_status, 3);
    }
}

// A program that ends in time is not held up by a child it left running with
// the output pipe open: what the program wrote is its output.
TEST(ProcessRunnerTest, ProgramThatEndsInTimeIsNotHeldUpByWhatItLeftRunning) {
    TestRoot root;
    const std::string pid_file = root.PathOf("/left");
    ProcessRunner runner;
    const SteadyClock::time_point start = SteadyClock::now();
    const ProcessResult result =
        runner.Run({"/bin/sh", "-c", "echo out; sleep 1000 & echo $! > \"$0\"; exit 4", pid_file}, true,
                   ProcessRunner::kDefaultMaxOutput, std::chrono::seconds(30));
    const milliseconds took = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 4);
    EXPECT_EQ(result.output, "out\n");
    EXPECT_LT(took, std::chrono::seconds(10));
    const std::string pid_text = root.ReadFile(pid_file);
    ASSERT_FALSE(pid_text.empty());
    const pid_t left = static_cast<pid_t>(std::stol(pid_text));
    EXPECT_FALSE(ProcessIsGone(left));
    ::kill(left, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return ProcessIsGone(left); }, milliseconds(5000)));
}

// The daemon ignores SIGPIPE and blocks a real-time signal in its threads;
// its children start with neither.
TEST(ProcessRunnerTest, ChildStartsWithDefaultSignalsAndNoneBlocked) {
    TestRoot root;
    const int ignored[] = {SIGPIPE, SIGHUP, SIGINT, SIGTERM};
    struct sigaction saved[4];
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(::sigaction(ignored[i], &ignore, &saved[i]), 0);
    sigset_t blocked;
    sigset_t saved_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, 35);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask), 0);

    ProcessRunner runner;
    const ProcessResult status = runner.Run({"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"}, true);
    // A writer to a pipe whose reader is gone dies of SIGPIPE.
    const std::string record = root.PathOf("/yes-status");
    const ProcessResult pipe =
        runner.Run({"/bin/sh", "-c", "(yes; echo $? > \"$0\") | head -c 1 > /dev/null", record});

    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    for (int i = 0; i < 4; ++i) ::sigaction(ignored[i], &saved[i], nullptr);

    ASSERT_EQ(status.exit_status, 0);
    unsigned long long child_blocked = ~0ULL;
    unsigned long long child_ignored = ~0ULL;
    ASSERT_EQ(std::sscanf(status.output.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &child_blocked, &child_ignored), 2)
        << status.output;
    EXPECT_EQ(child_blocked, 0u);
    // (The C library's own two internal signals may show as ignored.)
    for (int signal_number : ignored) {
        EXPECT_EQ(child_ignored & (1ULL << (signal_number - 1)), 0u) << signal_number;
    }
    EXPECT_EQ(pipe.exit_status, 0);
    EXPECT_EQ(root.ReadFile(record), std::to_string(128 + SIGPIPE) + "\n");
}

TEST(ProcessRunnerTest, ConcurrentRunsKeepTheirOutputApart) {
    ProcessRunner runner;
    std::vector<std::string> outputs(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        threads.emplace_back([&, i] { outputs[i] = runner.Run({"/bin/echo", std::to_string(i)}, true).output; });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], std::to_string(i) + "\n");
}

TEST(ProcessRunnerTest, TestsCanReplaceTheRunner) {
    ProcessRunner* real = ProcessRunner::GetInstance();
    ASSERT_NE(real, nullptr);
    {
        ScopedRecordingProcessRunner fake;
        EXPECT_EQ(ProcessRunner::GetInstance(), fake.Get().get());
        fake->QueueResult(RecordingProcessRunner::Exited(4, "out"));
        fake->SetDefaultResult(RecordingProcessRunner::NotStarted());
        const ProcessResult first = ProcessRunner::GetInstance()->Run({"/usr/bin/anything", "x y"}, true, 9);
        const ProcessResult second = ProcessRunner::GetInstance()->Run({"/usr/bin/other"});
        EXPECT_EQ(first.exit_status, 4);
        EXPECT_EQ(first.output, "out");
        EXPECT_FALSE(second.started);
        const auto calls = fake->Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"/usr/bin/anything", "x y"}));
        EXPECT_TRUE(calls[0].capture_output);
        EXPECT_EQ(calls[0].max_output, 9u);
        EXPECT_FALSE(calls[1].capture_output);
    }
    EXPECT_EQ(ProcessRunner::GetInstance(), real);
}

}  // namespace
}  // namespace orvf
