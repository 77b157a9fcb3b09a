#include "foundation/ProcessRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/RecordingProcessRunner.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// Writes an executable shell script into the test root.
std::string WriteScript(const TestRoot& root, const std::string& name, const std::string& body) {
    const std::string path = root.PathOf("/bin/" + name);
    root.WriteFile(path, "#!/bin/sh\n" + body + "\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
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
    };
    const std::vector<Case> cases = {
        {{"/bin/true"}, true, 0},
        {{"/bin/false"}, true, 1},
        {{"/bin/sh", "-c", "exit 7"}, true, 7},
        {{"true"}, true, 0},  // looked up in PATH
        {{killer}, true, 128 + SIGTERM},
        {{root.PathOf("/no/such/program")}, false, -1},
        {{not_executable}, false, -1},
        {{}, false, -1},
    };
    ProcessRunner runner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? "(empty)" : c.argv[0]);
        const ProcessResult result = runner.Run(c.argv);
        EXPECT_EQ(result.started, c.started);
        EXPECT_EQ(result.exit_status, c.exit_status);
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
