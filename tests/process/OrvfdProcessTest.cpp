// Runs the real orvfd program in a temporary root and drives it with the
// signals the board sends: start-up with and without plant settings, power
// failure and return, and the two stop signals.

#include "process/DaemonProcessSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <sstream>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvf::process_test;

using std::chrono::milliseconds;

// Start-up of a sanitizer build, settings load and log set-up included.
constexpr milliseconds kStartTimeout{20000};
// One power work waits for the next 500 ms main-loop pass and then runs.
constexpr milliseconds kPowerWorkTimeout{10000};
// A stop signal ends the process in well under a second; this bound is
// generous for a loaded machine.
constexpr milliseconds kStopTimeout{10000};
constexpr int kPowerCycles = 20;

class OrvfdProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = OrvfdPath();
        ASSERT_TRUE(IsExecutable(binary_))
            << "the orvfd program is missing or not executable at \"" << binary_
            << "\"; build the orvfd target first (ORVF_TEST_BINARY_DIR names the build folder)";
        Fresh();
    }

    // A new empty root and a process not yet started; the previous process
    // is killed and its root removed.
    void Fresh() {
        daemon_.reset();
        root_.reset();
        root_ = std::make_unique<DaemonRoot>();
        daemon_ = std::make_unique<DaemonProcess>();
        ASSERT_FALSE(root_->Path().empty()) << "cannot make a temporary root under /tmp";
    }

    // Starts the daemon on the sample plant and waits until its start-up
    // reached the main loop: the start is in Logger.log and the watchdog
    // file has been touched.
    void StartSample(const StartOptions& options = {}) {
        // A test may have installed and changed the sample first.
        if (!root_->HasSettings()) {
            ASSERT_TRUE(root_->InstallSample());
        }
        const std::string failure = daemon_->Start(binary_, *root_, options);
        ASSERT_EQ("", failure);
        ASSERT_TRUE(WaitUntil(
            [this] {
                return root_->LoggerLog().find("Start AppVer:") != std::string::npos &&
                       ::access(root_->WatchdogFilePath().c_str(), F_OK) == 0;
            },
            kStartTimeout))
            << "no start-up in Logger.log or no watchdog file; process " << daemon_->ExitText() << Diagnostics();
        ASSERT_EQ(std::string::npos, root_->LoggerLog().find("Start: Load SystemSetting.xml fail.")) << Diagnostics();
        ASSERT_FALSE(daemon_->HasExited()) << daemon_->ExitText() << Diagnostics();
    }

    // One power failure and return; waits for the end of each work on the
    // echoed output (the power-off work ends after log writing was switched
    // off, so its last line reaches only standard output).
    void PowerCycle(int done_before) {
        ASSERT_TRUE(daemon_->Signal(SIGPWR));
        ASSERT_TRUE(WaitUntil([&] { return root_->CountEchoed("PowerOffStateWork end") > done_before; },
                              kPowerWorkTimeout))
            << "power-off work " << done_before + 1 << " did not end; process " << daemon_->ExitText()
            << Diagnostics();
        ASSERT_TRUE(daemon_->Signal(SIGUSR2));
        ASSERT_TRUE(WaitUntil([&] { return root_->CountEchoed("PowerOnStateWork end") > done_before; },
                              kPowerWorkTimeout))
            << "power-on work " << done_before + 1 << " did not end; process " << daemon_->ExitText()
            << Diagnostics();
    }

    // Sends the stop signal and expects a clean end within the bound.
    void ExpectCleanStop(int signal_number) {
        ASSERT_TRUE(daemon_->Signal(signal_number));
        const auto sent = std::chrono::steady_clock::now();
        const bool ended = daemon_->WaitExit(kStopTimeout);
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent);
        ASSERT_TRUE(ended) << "still running " << took.count() << " ms after signal " << signal_number
                           << Diagnostics();
        EXPECT_TRUE(CleanExit(*daemon_, *root_)) << Diagnostics();
        EXPECT_NE(std::string::npos, root_->LoggerLog().find("Stop AppVer:")) << Diagnostics();
    }

    std::string Diagnostics() const {
        const std::string log = root_->LoggerLog();
        const std::string errors = ReadWholeFile(root_->StderrPath());
        return "\n--- Logger.log (" + root_->LoggerLogPath() + ", last 3000 bytes):\n" +
               log.substr(log.size() > 3000 ? log.size() - 3000 : 0) + "\n--- stderr (last 3000 bytes):\n" +
               errors.substr(errors.size() > 3000 ? errors.size() - 3000 : 0);
    }

    std::string binary_;
    // Declared in this order so that the process ends before its root goes.
    std::unique_ptr<DaemonRoot> root_;
    std::unique_ptr<DaemonProcess> daemon_;
};

TEST_F(OrvfdProcessTest, WithoutPlantSettingsLogsTheFailureAndExitsCleanly) {
    ASSERT_EQ("", daemon_->Start(binary_, *root_));
    ASSERT_TRUE(daemon_->WaitExit(kStartTimeout)) << "still running without plant settings" << Diagnostics();
    EXPECT_EQ("exit 0", daemon_->ExitText()) << Diagnostics();

    const std::string log = root_->LoggerLog();
    const std::vector<std::string> in_order = {"Start AppVer:", "Load SystemSetting.xml",
                                               "Start: Load SystemSetting.xml fail.", "Stop AppVer:",
                                               "already StopLogging", "Kill"};
    ASSERT_TRUE(ContainsInOrder(log, in_order)) << Diagnostics();
    // Nothing of a running daemon was started.
    for (const char* message : {"StartServer", "StartWdog", "Start OCtl Srv", "PowerOffStateWork"}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(std::string::npos, log.find(message));
    }
    EXPECT_NE(0, ::access(root_->WatchdogFilePath().c_str(), F_OK));
    // Every log line is echoed on standard output.
    EXPECT_EQ(1, root_->CountEchoed("Start: Load SystemSetting.xml fail."));
}

TEST_F(OrvfdProcessTest, StopSignalsEndTheDaemonCleanlyAndSignal35IsBlockedEverywhere) {
    for (int signal_number : {SIGTERM, SIGUSR1}) {
        SCOPED_TRACE("stop signal " + std::to_string(signal_number));
        Fresh();
        StartSample();
        const std::vector<std::string> unblocked = daemon_->ThreadsNotBlocking(35);
        EXPECT_TRUE(unblocked.empty()) << unblocked.size() << " of " << daemon_->ThreadCount()
                                       << " threads do not block signal 35, e.g. " << unblocked.front();
        EXPECT_GT(daemon_->ThreadCount(), 1);
        EXPECT_NE(std::string::npos, root_->Stdout().find("Start AppVer:"));
        ExpectCleanStop(signal_number);
    }
}

TEST_F(OrvfdProcessTest, PowerFailureAndReturnRunTheirWork) {
    StartSample();
    PowerCycle(0);
    // The power-on work asks for a flush as its last step.
    ASSERT_TRUE(WaitUntil([this] { return CountLinesEndingWith(root_->LoggerLog(), "PowerOnStateWork end") == 1; },
                          kPowerWorkTimeout))
        << Diagnostics();

    // The outage event and its work reach Logger.log; from the switch-off of
    // log writing until the power-on work, lines reach only standard output.
    const std::string log = root_->LoggerLog();
    const std::vector<std::string> in_order = {"NotifyOutage",         "PowerOffStateWork", "[0-ON-DOWN]",
                                               "PowerOnStateWork",     "[0-OFF-DOWN]",
                                               "StartLogging. Summ interval [", "PowerOnStateWork end"};
    ASSERT_TRUE(ContainsInOrder(log, in_order)) << Diagnostics();
    for (const char* message : {"PowerOffStateWork end", "NotifyOutageRecovery"}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(0, CountLinesEndingWith(log, message)) << Diagnostics();
        EXPECT_EQ(1, root_->CountEchoed(message));
    }
    // Both logging starts went through the logging manager; only the first
    // of the run closed the relay events of the last one.
    EXPECT_EQ(2, CountLinesEndingWith(log, "[D] LgMgr OCCtl StartLogging")) << Diagnostics();
    EXPECT_EQ(1, CountLinesEndingWith(log, "[D] LgMgr IsFirstLogging backward:0")) << Diagnostics();
    EXPECT_EQ(1, CountLinesEndingWith(log, "[D] ORVLStMgr In Ct Clear Cloud snd")) << Diagnostics();

    ExpectCleanStop(SIGTERM);
}

TEST_F(OrvfdProcessTest, PowerCyclesLeaveNoThreadOrOpenFileBehind) {
    StartSample();
    // One cycle first, so that everything a power return starts once exists.
    PowerCycle(0);
    const int threads = daemon_->ThreadCount();
    const int files = daemon_->OpenFileCount();
    ASSERT_GT(threads, 0);
    ASSERT_GT(files, 0);

    for (int cycle = 1; cycle <= kPowerCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        PowerCycle(cycle);
    }
    // The first counts may include an upload's socket or a database file
    // open at that moment: what a cycle leaves behind adds up over the
    // cycles, so no more than then is the check.
    EXPECT_TRUE(WaitUntil([&] { return daemon_->ThreadCount() <= threads; }, milliseconds(30000)))
        << "threads before " << threads << ", after " << daemon_->ThreadCount();
    EXPECT_TRUE(WaitUntil([&] { return daemon_->OpenFileCount() <= files; }, milliseconds(30000)))
        << "open files before " << files << ", after " << daemon_->OpenFileCount();
    EXPECT_TRUE(WaitUntil(
        [this] { return CountLinesEndingWith(root_->LoggerLog(), "PowerOnStateWork end") == kPowerCycles + 1; },
        kPowerWorkTimeout))
        << Diagnostics();

    ExpectCleanStop(SIGTERM);
}

// Standard output is a copy of the log for a person watching; when nobody
// drains it, or nobody can, the daemon goes on, touches its watchdog and
// stops in order.
TEST_F(OrvfdProcessTest, StandardOutputThatNobodyReadsNeverStallsTheDaemon) {
    for (StartOptions::Output output : {StartOptions::Output::kUnreadPipe, StartOptions::Output::kClosedPipe}) {
        const bool unread = output == StartOptions::Output::kUnreadPipe;
        SCOPED_TRACE(unread ? "pipe never read" : "pipe closed");
        Fresh();
        ASSERT_TRUE(root_->InstallSample());
        ASSERT_TRUE(root_->SetLoggerSetting("LogLevel", "0"));
        ASSERT_TRUE(root_->SetLoggerSetting("WatchdogFileUpdateInterval", "1"));
        StartOptions options;
        options.output = output;
        StartSample(options);
        if (unread) {
            // The page is full, or has no room for another line.
            ASSERT_TRUE(WaitUntil([this] { return daemon_->PipeBytes() > 3500; }, kStartTimeout))
                << "pipe holds " << daemon_->PipeBytes() << " bytes" << Diagnostics();
        }
        // The watchdog file is touched again after that.
        struct stat before {};
        ASSERT_EQ(0, ::stat(root_->WatchdogFilePath().c_str(), &before));
        ASSERT_TRUE(WaitUntil(
            [&] {
                struct stat now {};
                return ::stat(root_->WatchdogFilePath().c_str(), &now) == 0 &&
                       (now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
            },
            kPowerWorkTimeout))
            << "watchdog file not touched again" << Diagnostics();
        ExpectCleanStop(SIGTERM);
    }
}

TEST_F(OrvfdProcessTest, InterruptAndHangupStopTheDaemonInOrder) {
    for (int signal_number : {SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal_number));
        Fresh();
        StartSample();
        ExpectCleanStop(signal_number);
    }
}

TEST_F(OrvfdProcessTest, AnInterruptIgnoredAtStartStaysIgnored) {
    StartOptions options;
    options.ignored = {SIGINT};
    StartSample(options);
    ASSERT_TRUE(daemon_->Signal(SIGINT));
    // Two main-loop passes: a stop would have begun by then.
    EXPECT_FALSE(daemon_->WaitExit(milliseconds(1000))) << daemon_->ExitText();
    EXPECT_EQ(std::string::npos, root_->LoggerLog().find("logger kill request")) << Diagnostics();
    ExpectCleanStop(SIGTERM);
}

// A full storage card still creates files but loses every byte written: the
// start-up reports the card and the data goes to the fallback folder.
TEST_F(OrvfdProcessTest, FullCardIsReportedAndLoggingGoesOnInTheFallbackFolder) {
    ASSERT_TRUE(root_->InstallSample());
    const std::string card = root_->Path() + "/media/sdcard";
    Poco::File(card).createDirectories();
    // A small filesystem of the daemon's own, filled up, mounted on the card
    // folder in a mount namespace (a user namespace too when not root).
    StartOptions options;
    options.wrapper = {"unshare", ::geteuid() == 0 ? "-m" : "-rm", "--propagation", "private", "/bin/sh", "-c",
                       "mount -t tmpfs -o size=16k tmpfs \"$1\" && { head -c 65536 /dev/zero > \"$1/fill\"; "
                       "exec \"$2\"; }; exit 97",
                       "sh", card};
    ASSERT_EQ("", daemon_->Start(binary_, *root_, options));
    const std::string fallback_log = root_->Path() + "/tmp/marulahome/Log/Logger.log";
    const bool started = WaitUntil(
        [&] {
            return daemon_->HasExited() || ReadWholeFile(fallback_log).find("Start AppVer:") != std::string::npos;
        },
        kStartTimeout);
    if (daemon_->HasExited() && ReadWholeFile(fallback_log).empty()) {
        GTEST_SKIP() << "no mount namespace with a small filesystem here (" << daemon_->ExitText()
                     << "): " << ReadWholeFile(root_->StderrPath());
    }
    ASSERT_TRUE(started) << Diagnostics();
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadWholeFile(fallback_log).find("[W] SystemErrMgr Detect SDCard err.") != std::string::npos; },
        kStartTimeout))
        << ReadWholeFile(fallback_log) << Diagnostics();
    ASSERT_TRUE(WaitUntil([this] { return ::access(root_->WatchdogFilePath().c_str(), F_OK) == 0; }, kStartTimeout));
    ExpectCleanStop(SIGTERM);
    EXPECT_NE(std::string::npos, ReadWholeFile(fallback_log).find("Stop AppVer:"));
}

// A stop signal while a command waits for its outside program: the program
// is ended, the command still answers, and the daemon stops within its usual
// bound.
TEST_F(OrvfdProcessTest, StopSignalDuringACommandEndsWithinItsBound) {
    ASSERT_TRUE(root_->InstallSample());
    const std::string started = root_->Path() + "/reset_started";
    const std::string script_folder = root_->Path() + "/usr/local/talscripts";
    Poco::File(script_folder).createDirectories();
    {
        std::ofstream script(script_folder + "/initial_reset.sh");
        script << "echo started > \"" << started << "\"\nsleep 60\n";
    }
    StartSample();
    ASSERT_TRUE(WaitUntil([this] { return root_->HttpPort() != 0; }, kStartTimeout)) << Diagnostics();
    const int port = root_->HttpPort();

    auto reply = std::async(std::launch::async, [port] {
        return PostCommand(port, "<commandRequest id=\"1\"><command>NetworkReset</command></commandRequest>",
                           milliseconds(60000));
    });
    ASSERT_TRUE(WaitUntil([&] { return ::access(started.c_str(), F_OK) == 0; }, kStartTimeout)) << Diagnostics();
    ExpectCleanStop(SIGTERM);
    ASSERT_EQ(std::future_status::ready, reply.wait_for(kStopTimeout));
    // The command answered before its connection closed.
    const std::string text = reply.get();
    EXPECT_NE(std::string::npos, text.find("<commandResponse")) << text;
}

}  // namespace
